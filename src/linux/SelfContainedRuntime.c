/* Two definitions that the statically linked libraries of the Linux binaries need from this binary
   rather than from the C library (cmake/SelfContainedLinux.cmake links this file into each of them). */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

typedef struct _IO_FILE FILE;

/* Debian compiles the static archives of libpng and libjpeg as code for position-independent
   executables: their default message handlers read the C library's `stderr` through a PC-relative
   address, which an executable resolves by copying the variable but a shared object cannot. Those
   references bind to this hidden copy instead, which takes the C library's value before anything
   runs. The C library's own variable is named with its version so that it is not this one. */
extern FILE* zarn_libc_stderr;
__asm__(".symver zarn_libc_stderr, stderr@GLIBC_2.2.5");

__attribute__((visibility("hidden"))) FILE* stderr = NULL;

__attribute__((constructor(101))) static void zarn_take_libc_stderr(void)
{
    stderr = zarn_libc_stderr;
}

/* GCC 12's static libstdc++ was built on glibc 2.36 and seeds std::random_device with arc4random,
   which glibc has had only since 2.36. The binaries promise glibc 2.35: this hidden definition takes
   the kernel's random bytes through getrandom (glibc 2.25), as glibc's own arc4random does, and like
   it stops the process if the kernel has none to give. */
__attribute__((visibility("hidden"))) uint32_t arc4random(void)
{
    uint32_t value = 0;
    unsigned char* bytes = (unsigned char*) &value;
    size_t filled = 0;
    while (filled < sizeof value)
    {
        const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0)
            filled += (size_t) got;
        else if (got < 0 && errno != EINTR)
            abort();
    }
    return value;
}
