// Preloaded into the app by the meeting walk: once the file named by TAMVO_FAIL_WRITES_WHEN
// exists, every write to a file under the folder TAMVO_FAIL_WRITES_UNDER fails as on a full disk
// (ENOSPC), and no file can be made there (EACCES), as for a folder that can no longer be
// written. Files elsewhere, and everything before the file appears, are left alone. A folder made
// read-only does not stop writes to files already open, nor anything root does: this does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static int failing(void) {
    const char* under = getenv("TAMVO_FAIL_WRITES_UNDER");
    const char* when = getenv("TAMVO_FAIL_WRITES_WHEN");
    if (!under || !*under || !when || !*when) return 0;
    // Looked at every 50 ms at most: the app writes often.
    static struct timespec checked;
    static int on;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed = (now.tv_sec - checked.tv_sec) * 1000 + (now.tv_nsec - checked.tv_nsec) / 1000000;
    if (checked.tv_sec == 0 || elapsed >= 50) {
        struct stat st;
        on = stat(when, &st) == 0;
        checked = now;
    }
    return on;
}

static int isUnder(const char* path) {
    const char* under = getenv("TAMVO_FAIL_WRITES_UNDER");
    const size_t length = strlen(under);
    return strncmp(path, under, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static int fdUnder(int fd) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return isUnder(path);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// A write to a file under the folder fails as on a full disk.
#define FAIL_UNDER(fd)                     \
    if (failing() && fdUnder(fd)) {        \
        errno = ENOSPC;                    \
        return -1;                         \
    }

ssize_t write(int fd, const void* buffer, size_t count) {
    FAIL_UNDER(fd)
    return REAL(write)(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    FAIL_UNDER(fd)
    return REAL(pwrite)(fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    FAIL_UNDER(fd)
    return REAL(pwrite64)(fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    FAIL_UNDER(fd)
    return REAL(writev)(fd, vector, count);
}

static int refusedCreation(const char* path, int flags) {
    return (flags & O_CREAT) && path && path[0] == '/' && failing() && isUnder(path);
}

// An open that would make a file under the folder is refused; the mode comes only with O_CREAT.
#define OPEN_GUARDED(call)                                                       \
    va_list args;                                                                \
    va_start(args, flags);                                                       \
    const mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(args, int) : 0;       \
    va_end(args);                                                                \
    if (refusedCreation(path, flags)) {                                          \
        errno = EACCES;                                                          \
        return -1;                                                               \
    }                                                                            \
    return call;

int open(const char* path, int flags, ...) { OPEN_GUARDED(REAL(open)(path, flags, mode)) }
int open64(const char* path, int flags, ...) { OPEN_GUARDED(REAL(open64)(path, flags, mode)) }
int openat(int dir, const char* path, int flags, ...) { OPEN_GUARDED(REAL(openat)(dir, path, flags, mode)) }
int openat64(int dir, const char* path, int flags, ...) { OPEN_GUARDED(REAL(openat64)(dir, path, flags, mode)) }
