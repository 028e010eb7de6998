/* A slow disk for tests (a USB stick, a busy network disk): loaded with LD_PRELOAD, it makes every fsync and
 * fdatasync take QDX2_SLOW_FSYNC_MS milliseconds (2000 when unset) longer before it does its work. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

static void slowDown(void)
{
    const char* text = getenv("QDX2_SLOW_FSYNC_MS");
    const long ms = text ? atol(text) : 2000;
    struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    slowDown();
    return real(fd);
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    slowDown();
    return real(fd);
}
