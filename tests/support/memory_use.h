#pragma once
// What the process's heap holds now, in a way that works under the address sanitizer (its own allocator keeps
// the count) and without it (the C library's).

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's run-time answers it (its header is not installed with every compiler).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace memory_use
{
// Bytes allocated and not yet freed.
inline size_t heldBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
} // namespace memory_use
