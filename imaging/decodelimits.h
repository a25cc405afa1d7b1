#pragma once

#include "imaging/imagedecoder.h"

namespace platform {

// The limits a process that reads outside bytes (the decode program, the widget's `draw`)
// puts on itself before it reads them, so that a file made to exhaust memory, to spin or
// to take over the reader costs that process alone.

// Memory the process may take beyond what it held when it entered its limits: the
// decoder's budget and room for what a decode holds besides (the output, the resampler's
// rows, a second thread's stack).
inline constexpr int kDecodeProcessMemoryMb = ImageDecoder::kDecodeBudgetMb + 128;
// CPU seconds (all threads together): a 200-megapixel photo decodes in a few seconds.
inline constexpr int kDecodeProcessCpuSeconds = 60;

// How a process that ran out of its memory ends (see enterDecodeLimits).
inline constexpr int kExitOutOfMemory = 87;

struct DecodeLimits {
    qint64 memoryMb = kDecodeProcessMemoryMb;
    int cpuSeconds = kDecodeProcessCpuSeconds;
};

// Applies `limits` to this process, for good:
// - memory: RLIMIT_DATA at what the process holds now plus `memoryMb` (every private
//   writable mapping counts: heap, thread stacks, libraries' mmap); an allocation beyond
//   it ends the process with kExitOutOfMemory. Under AddressSanitizer, whose shadow memory
//   alone is terabytes of such mappings, the heap is counted through the sanitizer's
//   allocation hooks instead, with the same limit and the same ending.
// - CPU time: SIGXCPU at `cpuSeconds`, SIGKILL a second later;
// - no core files; no new privileges; a seccomp filter that refuses opening any file for
//   writing, creating, renaming, removing or linking files, sockets and starting programs
//   (what is already open, the process's output, stays writable).
// Returns false when the kernel refused a part (the process should not go on).
bool enterDecodeLimits(const DecodeLimits &limits = {});

} // namespace platform
