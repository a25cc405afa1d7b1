/*
 * Answers from an in-memory copy that is filled from the standard store on first use; a change
 * goes to the store, when it opens, and then into the copy. Objects enter a process-wide list on
 * construction and leave it on destruction, so one call can drop all the copies.
 */
#include "platform/processsetting.h"

#include <algorithm>
#include <vector>

#include "platform/defaults.h"

namespace platform {

namespace {
std::vector<ProcessIntegerSetting *> &registry()
{
    // A function-local static exists by the time the first setting registers, so settings that are
    // globals in other source files do not depend on initialization order.
    static std::vector<ProcessIntegerSetting *> all;
    return all;
}
} // namespace

ProcessIntegerSetting::ProcessIntegerSetting(QString key) : m_key(std::move(key))
{
    registry().push_back(this);
}

ProcessIntegerSetting::~ProcessIntegerSetting()
{
    std::erase(registry(), this);
}

qint64 ProcessIntegerSetting::value()
{
    if (!m_value) {
        const auto store = Defaults::openStandard();
        m_value = store ? store->integer(m_key) : 0;
    }
    return *m_value;
}

void ProcessIntegerSetting::set(qint64 value)
{
    if (const auto store = Defaults::openStandard()) {
        store->setInteger(m_key, value);
        store->synchronize();
    }
    m_value = value;
}

qint64 ProcessIntegerSetting::raiseTo(qint64 value)
{
    // With copy 5, stored 9 and value 7, result starts at 7, becomes 9 inside the transaction,
    // nothing is written and the copy ends at 9.
    qint64 result = std::max(value, m_value.value_or(value));
    if (const auto store = Defaults::openStandard()) {
        bool grew = false;
        store->transaction([&] {
            const qint64 stored = store->integer(m_key);
            grew = result > stored;
            result = std::max(result, stored);
            return !grew || store->setInteger(m_key, result);
        });
        if (grew)
            store->synchronize();
    }
    m_value = result;
    return result;
}

void ProcessIntegerSetting::forgetAllForTesting()
{
    for (ProcessIntegerSetting *setting : registry())
        setting->m_value.reset();
}

} // namespace platform
