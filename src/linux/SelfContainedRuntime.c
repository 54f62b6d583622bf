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
   runs. The C library's own variable is named with its version so that it is not this one: the
   version glibc gave its first symbols on each architecture, which differs between them. */
#if defined(__x86_64__) && ! defined(__ILP32__)
#define ZARN_LIBC_STDERR "stderr@GLIBC_2.2.5"
#elif defined(__i386__)
#define ZARN_LIBC_STDERR "stderr@GLIBC_2.0"
#elif defined(__aarch64__) && ! defined(__ILP32__)
#define ZARN_LIBC_STDERR "stderr@GLIBC_2.17"
#elif defined(__arm__) && defined(__ARM_EABI__)
#define ZARN_LIBC_STDERR "stderr@GLIBC_2.4"
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
#define ZARN_LIBC_STDERR "stderr@GLIBC_2.17"
#elif defined(__riscv) && __riscv_xlen == 64
#define ZARN_LIBC_STDERR "stderr@GLIBC_2.27"
#elif defined(__s390x__)
#define ZARN_LIBC_STDERR "stderr@GLIBC_2.2"
#endif

/* Elsewhere no copy: the link then names the archives' references that need one. */
#ifdef ZARN_LIBC_STDERR
extern FILE* zarn_libc_stderr;
__asm__(".symver zarn_libc_stderr, " ZARN_LIBC_STDERR);

__attribute__((visibility("hidden"))) FILE* stderr = NULL;

__attribute__((constructor(101))) static void zarn_take_libc_stderr(void)
{
    stderr = zarn_libc_stderr;
}
#endif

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
