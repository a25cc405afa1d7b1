#pragma once

#include <QtGlobal>

#include <functional>

// Runs code that may try to take far more memory than it should (a decompression bomb) in
// a forked child whose heap may grow by `limitBytes` at most: the test sees a limit hit as
// a result, not as its own process dying or the machine's memory filling up.
namespace memory_bound {

struct Result {
    bool finished = false;  // the body returned (exitCode is what it returned)
    int exitCode = -1;
    bool overLimit = false; // the heap grew past the limit and the child was stopped there
    int signal = 0;         // the child died of this signal
    qint64 peakBytes = -1;  // the most the heap held beyond the start (-1: not measured here)
};

// The body's return value (0..99) comes back as exitCode.
Result run(qint64 limitBytes, const std::function<int()> &body);

} // namespace memory_bound
