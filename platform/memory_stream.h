#pragma once
// MemoryStream: a FILE* whose bytes stay in memory, for writers that print into a stream (a look's script) when
// the text must be whole before it goes to the disk. Owns the stream; one thread at a time.

#include <cstdio>
#include <string>

namespace platform
{
class MemoryStream
{
public:
    MemoryStream();
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    // The stream to print into; null when none could be made.
    FILE* file() const { return stream; }
    // Closes the stream and gives everything written; false (and out empty) when there was no stream or a write
    // failed. The stream is gone afterwards.
    bool take(std::string& out);

private:
    FILE* stream = nullptr;
    char* buffer = nullptr;
    size_t size = 0;
};
} // namespace platform
