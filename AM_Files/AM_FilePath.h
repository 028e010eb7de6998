#pragma once
// path: the value type for paths inside the virtual file systems.
//
// A path keeps one UTF-16 text in normal form, with '\' as its only separator: every '/' becomes
// '\' and trailing separators are cut while more than one character remains ("/" stays "\").
// Nothing else changes: "." and ".." are ordinary names, runs of separators inside the text stay,
// case is kept. Nothing here touches the disk.
//
// A text that begins with separators is absolute; its first segment is the root "\". Every further
// segment is a run of non-separator characters. The empty path has no segments.
//
// Whatever is handed to the operating system must come from c_str('/'): the stored form uses '\'.
// A path is a plain value; one path is used by one thread at a time (c_str fills a buffer it owns).

#include "AM_Files/AM_String.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class path {
public:
    class iterator;

    path();                            // the empty path
    path(const char* text);            // UTF-8; NULL gives the empty path
    path(const char16_t* text);        // NULL gives the empty path
    path(const AM_String& text);
    path(const path& other);           // copies the text only; the narrow buffer starts empty
    path& operator=(const path& other);
    ~path();

    // Exact, case-sensitive comparison of the stored texts ("\a\b" differs from "\a\\b").
    bool operator==(const path& other) const;
    bool operator!=(const path& other) const { return !(*this == other); }

    // Appends other; one '\' is put between unless either side is empty or already has a separator
    // at the joint. The result is not normalised again.
    path& operator/=(const path& other);
    friend path operator/(const path& left, const path& right);

    // The text as UTF-8 in a buffer this path owns, every separator replaced by `separator`.
    // Each call replaces the buffer of the previous call on the same path.
    const char* c_str(char separator = '\\') const;
    // The stored UTF-16 text, zero-terminated.
    const char16_t* w_str() const;
    const AM_String& str() const { return text_; }
    bool empty() const;

    // True only for an absolute path longer than the root itself.
    bool has_parent_path() const;
    // All segments but the last, joined from the empty path ("\a\b" -> "\a", "\a" -> "\", "\" -> "").
    path parent_path() const;
    // The last segment; "\" for the root, "" for the empty path.
    path filename() const;
    // The text after the last '.' anywhere in the text (separators are not looked at); empty when
    // there is no '.' or it is the last character.
    path extension() const;

    int getNumSegments() const;
    // Skips `start` segments, then joins the next `count` (fewer when the path ends first).
    path getSubSegments(int start, int count) const;
    // True when prefix is empty, equals this path, or is a prefix of the parent. Whole segments
    // only; a relative path matches only itself and the empty path.
    bool hasPrefix(const path& prefix) const;

    iterator begin() const;
    iterator end() const;

    // Brings the text into normal form; the constructors from text call it.
    void normalize();

private:
    AM_String text_;
    mutable std::unique_ptr<char[]> narrow_;
};

path operator/(const path& left, const path& right);

// Forward iterator over the segments; dereferencing gives a copy of the current segment.
class path::iterator {
public:
    path operator*() const { return current_; }
    iterator& operator++();
    // Same owner and same position.
    bool operator==(const iterator& other) const;
    bool operator!=(const iterator& other) const { return !(*this == other); }

private:
    friend class path;
    explicit iterator(const path* owner) : position_(0), owner_(owner) {}

    int64_t position_;    // index into the owner's text; length + 1 is the end
    path current_;
    const path* owner_;
};

// Writes the stored text (with '\' separators) as UTF-8; used by test logs.
std::ostream& operator<<(std::ostream& out, const path& p);
