/*
 * Implements a path value stored as UTF-16 text with backslash separators. The constructors pass
 * their text through normalize, and the query methods split it into segments and build new paths
 * by joining some of them again. A leading separator counts as a segment of its own, both in the
 * segment methods and in the iterator. Iterators and the pointers from c_str and w_str refer to
 * data inside the path, so the path must outlive them.
 */
#include "AM_Files/AM_FilePath.h"

#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char16_t kSeparator = u'\\';

bool isSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// The view points into the string's own buffer, so it must not be used after that string is
// assigned or destroyed.
std::u16string_view textOf(const AM_String& s)
{
    const char16_t* chars = s.chars();
    if (!chars)
        return {};
    return std::u16string_view(chars, static_cast<size_t>(s.length()));
}

// The segments of a stored text: "\" for a leading run of separators, then every run of other
// characters.
std::vector<std::u16string_view> splitSegments(std::u16string_view text)
{
    std::vector<std::u16string_view> segments;
    size_t i = 0;
    if (!text.empty() && isSeparator(text[0])) {
        // A run of leading separators becomes this one literal, so "\a\b" splits into "\", "a" and
        // "b". The other segments are views into text, which has to stay alive while they are
        // used.
        segments.emplace_back(u"\\");
        while (i < text.size() && isSeparator(text[i]))
            ++i;
    }
    while (i < text.size()) {
        size_t start = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        segments.push_back(text.substr(start, i - start));
        while (i < text.size() && isSeparator(text[i]))
            ++i;
    }
    return segments;
}

path pathOf(std::u16string_view text)
{
    // A segment view is not zero-terminated, so it is copied before its pointer goes to the
    // constructor.
    std::u16string s(text);
    return path(s.c_str());
}

// Joins segments[first, first + count) with operator/= starting from the empty path.
path joinSegments(const std::vector<std::u16string_view>& segments, size_t first, size_t count)
{
    path result;
    // A range that reaches past the last segment is cut short, and one that starts past it gives
    // the empty path.
    for (size_t i = first; i < segments.size() && i < first + count; ++i)
        result /= pathOf(segments[i]);
    return result;
}

} // namespace

path::path() = default;

path::path(const char* text) : text_(text)
{
    normalize();
}

path::path(const char16_t* text) : text_(text ? text : u"")
{
    normalize();
}

path::path(const AM_String& text) : text_(text.chars() ? text : AM_String())
{
    normalize();
}

path::path(const path& other) : text_(other.text_) {}

path& path::operator=(const path& other)
{
    if (this != &other)
        text_ = other.text_;
    return *this;
}

path::~path() = default;

void path::normalize()
{
    // Turns '/' into '\' and drops trailing separators, so "C:/a/b/" is stored as "C:\a\b". The
    // size check keeps a lone "\", which is the root. Doubled separators inside the text stay.
    std::u16string s(textOf(text_));
    for (char16_t& c : s) {
        if (c == u'/')
            c = kSeparator;
    }
    while (s.size() > 1 && s.back() == kSeparator)
        s.pop_back();
    text_.assign(s.c_str());
}

bool path::operator==(const path& other) const
{
    // Compares the stored text exactly, including upper and lower case.
    return textOf(text_) == textOf(other.text_);
}

path& path::operator/=(const path& other)
{
    std::u16string_view mine = textOf(text_);
    std::u16string_view theirs = textOf(other.text_);
    if (theirs.empty())
        return *this;
    // Copy first: other may be this path.
    std::u16string joined(mine);
    // A right side that starts with a separator is appended and does not replace the left one,
    // unlike in std::filesystem: "a" joined with "\b" gives "a\b".
    if (!mine.empty() && !isSeparator(mine.back()) && !isSeparator(theirs.front()))
        joined.push_back(kSeparator);
    joined.append(theirs);
    text_.assign(joined.c_str());
    return *this;
}

path operator/(const path& left, const path& right)
{
    path result(left);
    result /= right;
    return result;
}

const char* path::c_str(char separator) const
{
    std::u16string_view text = textOf(text_);
    // Sized in UTF-8 bytes, so names outside ASCII are never cut short.
    size_t bytes = AM_Utf8::utf8Length(text.data(), text.size());
    // Each call replaces the buffer, which ends the life of the pointer returned before, even when
    // the two calls ask for different separators. Although const, the method writes to the object,
    // so threads must not call it on the same path at once.
    narrow_.reset(new char[bytes + 1]);
    size_t written = AM_Utf8::toUtf8(text.data(), text.size(), narrow_.get(), bytes);
    narrow_[written] = 0;
    if (separator != '\\') {
        // Replacing byte by byte cannot damage a character outside ASCII, because all bytes of its
        // UTF-8 form are 0x80 or higher.
        for (size_t i = 0; i < written; ++i) {
            if (narrow_[i] == '\\' || narrow_[i] == '/')
                narrow_[i] = separator;
        }
    }
    return narrow_.get();
}

const char16_t* path::w_str() const
{
    const char16_t* chars = text_.chars();
    return chars ? chars : u"";
}

bool path::empty() const
{
    return textOf(text_).empty();
}

bool path::has_parent_path() const
{
    std::u16string_view text = textOf(text_);
    return text.size() > 1 && isSeparator(text[0]);
}

path path::parent_path() const
{
    std::vector<std::u16string_view> segments = splitSegments(textOf(text_));
    if (segments.empty())
        return path();
    // "\a\b" gives "\a", "\a" gives "\", and a path of one segment gives the empty path.
    return joinSegments(segments, 0, segments.size() - 1);
}

path path::filename() const
{
    std::vector<std::u16string_view> segments = splitSegments(textOf(text_));
    if (segments.empty())
        return path();
    return pathOf(segments.back());
}

path path::extension() const
{
    std::u16string_view text = textOf(text_);
    size_t dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos || dot + 1 >= text.size())
        return path();
    // The dot is not part of the result: "Pad.tvq" gives "tvq". A missing dot or one at the very
    // end gives the empty path.
    return pathOf(text.substr(dot + 1));
}

int path::getNumSegments() const
{
    return static_cast<int>(splitSegments(textOf(text_)).size());
}

path path::getSubSegments(int start, int count) const
{
    if (count <= 0)
        return path();
    std::vector<std::u16string_view> segments = splitSegments(textOf(text_));
    // A negative start counts as 0. For "C:\a\b", start 1 and count 5 give "a\b".
    return joinSegments(segments, static_cast<size_t>(std::max(start, 0)), static_cast<size_t>(count));
}

bool path::hasPrefix(const path& prefix) const
{
    if (prefix.empty() || *this == prefix)
        return true;
    // Climbs one parent at a time, so only whole segments match: "\a\bc" does not have the prefix
    // "\a\b". The climb ends at "\", which has no parent.
    if (has_parent_path())
        return parent_path().hasPrefix(prefix);
    return false;
}

path::iterator path::begin() const
{
    iterator it(this);
    std::u16string_view text = textOf(text_);
    if (text.empty()) {
        ++it;
    } else if (isSeparator(text[0])) {
        it.current_ = path(u"\\");
        size_t i = 0;
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        // position_ is where the next scan begins, just past the current segment. For "\a\b" it
        // runs 1, 2, 4 and then 5, which is end.
        it.position_ = static_cast<int64_t>(i);
    } else {
        ++it;
    }
    return it;
}

path::iterator path::end() const
{
    iterator it(this);
    // One past the size, because after the last segment position_ equals the size while current_
    // is still valid.
    it.position_ = static_cast<int64_t>(textOf(text_).size()) + 1;
    return it;
}

path::iterator& path::iterator::operator++()
{
    // The text is read from the owner again at each step, so the path must not be changed during a
    // walk.
    std::u16string_view text = textOf(owner_->text_);
    size_t i = static_cast<size_t>(position_);
    if (i > text.size())
        return *this; // already at the end
    while (i < text.size() && isSeparator(text[i]))
        ++i;
    if (i >= text.size()) {
        position_ = static_cast<int64_t>(text.size()) + 1;
        current_ = path();
        return *this;
    }
    size_t start = i;
    while (i < text.size() && !isSeparator(text[i]))
        ++i;
    current_ = pathOf(text.substr(start, i - start));
    position_ = static_cast<int64_t>(i);
    return *this;
}

bool path::iterator::operator==(const iterator& other) const
{
    return owner_ == other.owner_ && position_ == other.position_;
}

std::ostream& operator<<(std::ostream& out, const path& p)
{
    // Not through c_str: printing must not replace a buffer a caller still holds.
    return out << AM_Utf8::toUtf8(std::u16string_view(p.w_str()));
}
