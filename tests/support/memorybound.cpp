#include "tests/support/memorybound.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define LUMAROO_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMAROO_HEAP_HOOKS 1
#endif
#endif

#ifdef LUMAROO_HEAP_HOOKS
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                              void (*)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *);
}
#endif

namespace memory_bound {

namespace {

constexpr int kOverLimit = 117;

#ifdef LUMAROO_HEAP_HOOKS
// Counted from the hooks the sanitizer's allocator calls: every library's malloc included,
// and a limit hit is seen at the allocation itself, before its pages are touched.
std::atomic<long long> g_current{0}, g_peak{0};
long long g_limit = 0;

void allocated(const volatile void *, size_t bytes)
{
    const long long now = g_current += static_cast<long long>(bytes);
    long long peak = g_peak;
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    if (now > g_limit)
        _exit(kOverLimit);
}

void freed(const volatile void *pointer)
{
    g_current -= static_cast<long long>(__sanitizer_get_allocated_size(pointer));
}
#endif

} // namespace

Result run(qint64 limitBytes, const std::function<int()> &body)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::close(pipe[0]);
        // A runaway loop ends too (CPU seconds, not wall time).
        const rlimit cpu{120, 120};
        ::setrlimit(RLIMIT_CPU, &cpu);
#ifdef LUMAROO_HEAP_HOOKS
        g_limit = limitBytes;
        __sanitizer_install_malloc_and_free_hooks(allocated, freed);
#else
        // No allocator hooks: the address space, from what the child has now.
        rlimit as{};
        ::getrlimit(RLIMIT_AS, &as);
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        as.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + limitBytes);
        ::setrlimit(RLIMIT_AS, &as);
#endif
        int code = body();
        long long peak = -1;
#ifdef LUMAROO_HEAP_HOOKS
        peak = g_peak;
#endif
        if (::write(pipe[1], &peak, sizeof peak) != sizeof peak)
            code = 100;
        _exit(code);
    }
    ::close(pipe[1]);
    Result r;
    long long peak = -1;
    if (::read(pipe[0], &peak, sizeof peak) == sizeof peak)
        r.peakBytes = peak;
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        r.overLimit = WEXITSTATUS(status) == kOverLimit;
        r.finished = !r.overLimit;
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
        // Without the hooks, a limit hit shows as an allocation that fails: an abort.
#ifndef LUMAROO_HEAP_HOOKS
        r.overLimit = r.signal == SIGABRT;
#endif
    }
    return r;
}

} // namespace memory_bound
