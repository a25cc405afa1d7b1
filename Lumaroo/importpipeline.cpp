/*
 * A bounded look-ahead over the candidate list. Workers claim indexes in order, prepare the photos
 * outside the lock and park each result in a map under its index. next() takes the results out in
 * index order, and each one it takes lets a worker claim another. The candidates are held by
 * reference, so the vector must outlive the pipeline and stay unchanged meanwhile.
 */
#include "Lumaroo/importpipeline.h"

#include "imaging/cpucores.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>

ImportPipeline::ImportPipeline(const std::vector<ImportCandidate> &candidates, int workers)
    : m_candidates(candidates), m_window(std::size_t(std::max(0, workers)) * 2)
{
    for (int i = 0; i < workers; ++i) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break; // no more threads to be had: fewer workers, or the caller's thread alone
        }
    }
    if (m_threads.empty())
        m_window = 0;
}

ImportPipeline::~ImportPipeline()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so that a worker cannot test the flag, miss the change and then
        // sleep through the wake-up.
        m_stopping = true;
    }
    m_room.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

int ImportPipeline::workersFor(std::size_t count)
{
    int cores = platform::usableCores();
    // Each photo's decode already feeds a second thread; more than four photos at once
    // would only hold more memory.
    cores = std::min(cores, 4);
    if (cores <= 1 || count <= 1)
        return 0;
    return int(std::min<std::size_t>(std::size_t(cores), count));
}

void ImportPipeline::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // With 2 workers the window is 4: once 3 results are handed out, index 6 may be claimed
        // but index 7 waits.
        m_room.wait(lock, [this] {
            return m_stopping || m_taken >= m_candidates.size() ||
                   m_taken < m_handedOut + m_window;
        });
        if (m_stopping || m_taken >= m_candidates.size())
            return;
        const std::size_t index = m_taken++;
        lock.unlock();
        PreparedCandidate result = prepareCandidate(m_candidates[index]);
        lock.lock();
        m_results.emplace(index, std::move(result));
        m_ready.notify_all();
    }
}

PreparedCandidate ImportPipeline::next()
{
    if (m_threads.empty())
        return prepareCandidate(m_candidates[m_handedOut++]);
    std::unique_lock lock(m_mutex);
    // Later photos can finish first, so this waits for its own index, not for just any result.
    m_ready.wait(lock, [this] { return m_results.count(m_handedOut) > 0; });
    const auto found = m_results.find(m_handedOut);
    PreparedCandidate result = std::move(found->second);
    m_results.erase(found);
    ++m_handedOut;
    lock.unlock();
    m_room.notify_all();
    return result;
}
