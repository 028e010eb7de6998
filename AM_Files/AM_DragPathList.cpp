#include "AM_Files/AM_DragPathList.h"

namespace AM_DragPathList
{

namespace
{

constexpr std::string_view kFileScheme = "file://";

bool needsEscape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendEscape(std::string& out, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

} // namespace

std::string encode(std::string_view path)
{
    // A plain path keeps even its '%' characters: decodeEntry copies an entry that starts with '/'
    // without unescaping it, so "/a%20b" comes back unchanged.
    bool plain = !path.empty() && path.front() == '/';
    for (size_t i = 0; plain && i < path.size(); ++i)
        plain = path[i] != '\n' && path[i] != '\r' && path[i] != 0;
    if (plain)
        return std::string(path);
    std::string entry(kFileScheme);
    for (const char c : path)
    {
        const auto byte = static_cast<unsigned char>(c);
        // '%' has to be escaped in this form, or a name holding the literal text "%41" would come
        // back as "A".
        if (needsEscape(byte))
            appendEscape(entry, byte);
        else
            entry += c;
    }
    return entry;
}

bool decodeEntry(std::string_view entry, std::string& path)
{
    path.clear();
    if (entry.substr(0, kFileScheme.size()) != kFileScheme)
    {
        if (entry.empty() || entry.front() != '/')
            return false;
        path.assign(entry);
        return true;
    }
    entry.remove_prefix(kFileScheme.size());
    if (entry.empty() || entry.front() != '/')
        return false; // a host, or no path
    for (size_t i = 0; i < entry.size(); ++i)
    {
        // i + 2 is the index of the second digit, so this test keeps both reads inside the entry.
        // "%2F" gives 2 * 16 + 15 = 47, which is '/'.
        if (entry[i] == '%' && i + 2 < entry.size() && hexValue(entry[i + 1]) >= 0 && hexValue(entry[i + 2]) >= 0)
        {
            const char c = static_cast<char>(hexValue(entry[i + 1]) * 16 + hexValue(entry[i + 2]));
            if (c == 0)
            {
                path.clear();
                return false;
            }
            path += c;
            i += 2;
        }
        else
            path += entry[i];
    }
    return true;
}

std::vector<std::string> decode(std::string_view list, int* refused)
{
    std::vector<std::string> paths;
    if (refused)
        *refused = 0;
    size_t start = 0;
    while (start < list.size())
    {
        size_t end = list.find('\n', start);
        if (end == std::string_view::npos)
            end = list.size();
        const std::string_view entry = list.substr(start, end - start);
        // When the last entry has no "\n", end is the list's size, so start lands one past it and
        // the loop ends.
        start = end + 1;
        if (entry.empty())
            continue;
        std::string path;
        if (decodeEntry(entry, path))
            paths.push_back(std::move(path));
        else if (refused)
            ++*refused;
    }
    return paths;
}

std::string toUriList(std::string_view list)
{
    std::string uris;
    // decode gets no counter here, so refused entries simply drop out of the result.
    for (const std::string& path : decode(list))
    {
        uris += kFileScheme;
        for (const char c : path)
        {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
                uris += c;
            else
                appendEscape(uris, byte);
        }
        uris += "\r\n";
    }
    return uris;
}

} // namespace AM_DragPathList
