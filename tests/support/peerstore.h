#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace testing_support {

// Another program writing the shared store exactly as its contract allows (the defaults
// table, plain SQL, no trigger or key of ours): what a second writer may do at any time.
// Each call opens the file, writes in one statement and closes it; false on any failure.
bool peerWriteData(const QString &storePath, const QString &key, const QByteArray &value);
bool peerWriteString(const QString &storePath, const QString &key, const QString &value);
bool peerRemove(const QString &storePath, const QString &key);
// Runs one statement of the peer's own (no bound values); false on any failure.
bool peerExec(const QString &storePath, const QString &sql);

} // namespace testing_support
