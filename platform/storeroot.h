#pragma once

#include <QString>

namespace platform {

// The folder every store of the app lives in: $LUMAROO_HOME if set and non-empty,
// else $XDG_DATA_HOME/lumaroo, else ~/.local/share/lumaroo. Read from the environment
// at each call, so tests can point it elsewhere. Nothing is created.
QString storeRoot();

// Creates `path` and missing parents with mode 0700 (only the folders it creates).
// Returns false when the folder does not exist afterwards.
bool ensurePrivateFolder(const QString &path);

} // namespace platform
