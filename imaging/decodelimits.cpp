#include "imaging/decodelimits.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define LUMAROO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMAROO_ASAN 1
#endif
#endif

#ifdef LUMAROO_ASAN
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *));
size_t __sanitizer_get_allocated_size(const volatile void *p);
}
#endif

namespace platform {
namespace {

[[noreturn]] void outOfMemory()
{
    ::_exit(kExitOutOfMemory);
}

#ifdef LUMAROO_ASAN
std::atomic<qint64> heapBytes{0};
qint64 heapLimit = 0;

void countMalloc(const volatile void *, size_t size)
{
    if (heapBytes.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size) > heapLimit)
        outOfMemory();
}

void countFree(const volatile void *p)
{
    if (p)
        heapBytes.fetch_sub(qint64(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}

bool limitMemory(qint64 bytes)
{
    heapLimit = bytes;
    return __sanitizer_install_malloc_and_free_hooks(countMalloc, countFree) != 0;
}
#else
// Private writable memory the process holds now (VmData), in bytes; -1 if unknown.
qint64 dataBytes()
{
    FILE *status = std::fopen("/proc/self/status", "re");
    if (!status)
        return -1;
    char line[256];
    qint64 kb = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmData: %lld kB", &kb) == 1)
            break;
    }
    std::fclose(status);
    return kb < 0 ? -1 : kb * 1024;
}

bool limitMemory(qint64 bytes)
{
    const qint64 held = dataBytes();
    if (held < 0)
        return false;
    const rlimit data{rlim_t(held + bytes), rlim_t(held + bytes)};
    return ::setrlimit(RLIMIT_DATA, &data) == 0;
}
#endif

#if defined(__x86_64__)
constexpr __u32 kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr __u32 kArch = AUDIT_ARCH_AARCH64;
#endif

// A deny list rather than an allow list: the readers (and libraries they load) may use
// any ordinary call, but none may change a file, reach the network or run a program.
bool installFilter()
{
#if defined(__x86_64__) || defined(__aarch64__)
    std::vector<sock_filter> f;
    const auto stmt = [&f](int code, __u32 k) { f.push_back(sock_filter{__u16(code), 0, 0, k}); };
    const auto jump = [&f](int code, __u32 k, __u8 jt, __u8 jf) {
        f.push_back(sock_filter{__u16(code), jt, jf, k});
    };
    const auto errnoIs = [](int e) { return SECCOMP_RET_ERRNO | (__u32(e) & SECCOMP_RET_DATA); };
    constexpr __u32 writeFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND |
                                 (O_TMPFILE & ~O_DIRECTORY);
    const auto argLow = [](int n) { return __u32(offsetof(seccomp_data, args) + 8 * n); };

    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
    stmt(BPF_RET | BPF_K, errnoIs(EPERM)); // calls of another ABI
    stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1); // x32 calls
    stmt(BPF_RET | BPF_K, errnoIs(EPERM));
#endif
    // open and openat: read-only opens pass, any other open is refused.
    const auto openCheck = [&](int nr, int flagsArg) {
        jump(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 4);
        stmt(BPF_LD | BPF_W | BPF_ABS, argLow(flagsArg));
        jump(BPF_JMP | BPF_JSET | BPF_K, writeFlags, 0, 1);
        stmt(BPF_RET | BPF_K, errnoIs(EACCES));
        stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    };
#ifdef __NR_open
    openCheck(__NR_open, 1);
#endif
    openCheck(__NR_openat, 2);
    const auto deny = [&](int nr, int e) {
        jump(BPF_JMP | BPF_JEQ | BPF_K, __u32(nr), 0, 1);
        stmt(BPF_RET | BPF_K, errnoIs(e));
    };
    // Its flags are behind a pointer the filter cannot read; libc falls back to openat.
    deny(__NR_openat2, ENOSYS);
    // It would run calls where the filter does not see them.
    deny(__NR_io_uring_setup, ENOSYS);
    for (const int nr : {
#ifdef __NR_creat
             __NR_creat, __NR_unlink, __NR_rename, __NR_mkdir, __NR_rmdir, __NR_link,
             __NR_symlink, __NR_chmod, __NR_chown, __NR_lchown, __NR_mknod,
#endif
             __NR_unlinkat, __NR_renameat, __NR_renameat2, __NR_mkdirat, __NR_linkat,
             __NR_symlinkat, __NR_truncate, __NR_fchmodat, __NR_fchownat, __NR_mknodat,
             __NR_setxattr, __NR_lsetxattr, __NR_socket, __NR_execve, __NR_execveat,
             __NR_process_vm_writev,
#ifndef LUMAROO_ASAN
             // LeakSanitizer stops the process's threads with it at exit.
             __NR_ptrace,
#endif
         })
        deny(nr, EPERM);
    stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);

    const sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return true; // no filter for this architecture: the resource limits still hold
#endif
}

} // namespace

bool enterDecodeLimits(const DecodeLimits &limits)
{
    std::set_new_handler(outOfMemory);
    const rlimit noCore{0, 0};
    const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds + 1)};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::setrlimit(RLIMIT_CORE, &noCore) == 0 &&
           ::setrlimit(RLIMIT_CPU, &cpu) == 0 && limitMemory(limits.memoryMb << 20) &&
           installFilter();
}

} // namespace platform
