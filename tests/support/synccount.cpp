// Preloaded into a program a test runs (LD_PRELOAD), it writes down every call that forces
// data to the disk, and each write to its standard output (an answer), in the order
// they happen: one line each, appended to the file $LUMAROO_SYNC_LOG.
//   sync <call> <path of the file or folder synced>
//   answer
// Built without sanitizers; under AddressSanitizer the test preloads the sanitizer's runtime
// first (it must come first), then this.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Appends one line with raw system calls: no stdio, no allocation, no call of our own.
void note(const char *line, std::size_t length)
{
    const char *log = std::getenv("LUMAROO_SYNC_LOG");
    if (!log || !*log)
        return;
    const int fd = int(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd < 0)
        return;
    ::syscall(SYS_write, fd, line, length);
    ::syscall(SYS_close, fd);
}

void noteSync(const char *call, int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    char line[4200];
    const int length = std::snprintf(line, sizeof line, "sync %s %s\n", call, n > 0 ? target : "?");
    if (length > 0)
        note(line, std::size_t(length) < sizeof line ? std::size_t(length) : sizeof line - 1);
}

void noteAnswer(int fd, std::size_t bytes)
{
    if (fd == STDOUT_FILENO && bytes > 0)
        note("answer\n", 7);
}

template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    noteSync("fsync", fd);
    return real(fd);
}

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    noteSync("fdatasync", fd);
    return real(fd);
}

int syncfs(int fd)
{
    static const auto real = next<int (*)(int)>("syncfs");
    noteSync("syncfs", fd);
    return real(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags)
{
    static const auto real = next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    noteSync("sync_file_range", fd);
    return real(fd, offset, bytes, flags);
}

int msync(void *address, size_t length, int flags)
{
    static const auto real = next<int (*)(void *, size_t, int)>("msync");
    if (flags & MS_SYNC)
        note("sync msync (mapping)\n", 21);
    return real(address, length, flags);
}

ssize_t write(int fd, const void *buffer, size_t bytes)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    noteAnswer(fd, bytes);
    return real(fd, buffer, bytes);
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec *, int)>("writev");
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes += iov[i].iov_len;
    noteAnswer(fd, bytes);
    return real(fd, iov, count);
}

// Qt writes standard output through stdio.
size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream)
{
    static const auto real = next<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
    noteAnswer(::fileno(stream), size * count);
    return real(buffer, size, count, stream);
}

} // extern "C"
