/*
 * Collects printed bytes in a heap buffer that open_memstream grows and the destructor frees.
 */
#include "platform/memory_stream.h"

#include <cstdlib>

namespace platform
{
MemoryStream::MemoryStream() : stream(::open_memstream(&buffer, &size)) {}

MemoryStream::~MemoryStream()
{
    if (stream)
        std::fclose(stream);
    std::free(buffer);
}

bool MemoryStream::take(std::string& out)
{
    out.clear();
    if (!stream)
        return false;
    const bool failed = std::ferror(stream) != 0;
    // Closing flushes and brings buffer and size up to date; ferror must be asked before it.
    const bool closed = std::fclose(stream) == 0;
    stream = nullptr;
    if (failed || !closed || !buffer)
        return false;
    out.assign(buffer, size);
    return true;
}
} // namespace platform
