#pragma once

#include <QString>

#include <optional>

namespace platform {

// An integer of the standard store that a process reads once, the first time it is needed,
// and keeps in memory; every change stores the value, synchronizes the store and updates
// the copy. An absent key (or a store that cannot be opened) reads 0. Main thread only.
class ProcessIntegerSetting {
public:
    explicit ProcessIntegerSetting(QString key);
    ~ProcessIntegerSetting();
    ProcessIntegerSetting(const ProcessIntegerSetting &) = delete;
    ProcessIntegerSetting &operator=(const ProcessIntegerSetting &) = delete;

    qint64 value();
    void set(qint64 value);
    // For a value that only grows while other processes may raise it too: takes the
    // largest of `value`, the stored value and the copy, storing it only when it grew.
    // Returns the new value.
    qint64 raiseTo(qint64 value);
    const QString &key() const { return m_key; }

    // Forgets every setting's copy so the next use reads the store again (a new process,
    // as far as tests are concerned).
    static void forgetAllForTesting();

private:
    QString m_key;
    std::optional<qint64> m_value;
};

} // namespace platform
