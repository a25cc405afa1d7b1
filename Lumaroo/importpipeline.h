#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "shared/photoimport.h"

// Prepares candidates ahead on worker threads while the caller stores the earlier ones, and
// hands the results back in candidate order. At most 2 x workers candidates are in flight
// (decoding, or prepared and waiting), so memory does not grow with the number of photos.
// With no workers, each candidate is prepared on the caller's thread when asked for.
class ImportPipeline {
public:
    ImportPipeline(const std::vector<ImportCandidate> &candidates, int workers);
    // Stops taking new candidates and waits for the ones being prepared.
    ~ImportPipeline();
    ImportPipeline(const ImportPipeline &) = delete;
    ImportPipeline &operator=(const ImportPipeline &) = delete;

    // The next candidate's result; blocks until it is ready. Call once per candidate.
    PreparedCandidate next();

    // Worker threads worth starting for `count` candidates: one per core this process may
    // run on (its CPU affinity), none for a single candidate or a single core.
    static int workersFor(std::size_t count);

private:
    void work();

    // Set before the workers start, then only read.
    const std::vector<ImportCandidate> &m_candidates;
    std::size_t m_window = 0;
    // m_mutex guards m_taken, m_handedOut, m_results and m_stopping. Without workers, the
    // caller's thread alone touches m_handedOut. m_threads is the caller's own.
    std::mutex m_mutex;
    std::condition_variable m_ready;   // a result arrived
    std::condition_variable m_room;    // the caller took one: room for another in flight
    std::size_t m_taken = 0;           // candidates a worker has started
    std::size_t m_handedOut = 0;       // results the caller has taken
    std::map<std::size_t, PreparedCandidate> m_results;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
