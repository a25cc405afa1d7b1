#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A widget placed on the desktop comes back at login through an entry in the desktop's XDG
// autostart folder, one per instance, naming the program that placed it.

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is unset or not absolute.
QString autostartFolder();

// The entry of `instance` in that folder: org.lumaroo.LumarooWidget.desktop for "main",
// org.lumaroo.LumarooWidget-<name>.desktop for another, the name's bytes other than ASCII
// letters and digits written as _XX.
QString autostartEntryPath(const QString &instance);

// The entry's text: Exec starts `program` (an absolute path) with `--instance` unless it is
// "main", each argument quoted as the Desktop Entry format asks; TryExec names `program`, so
// a login after the program is gone skips the entry instead of failing.
QByteArray autostartEntry(const QString &program, const QString &instance);

// Writes the entry of `instance` (in one step; the folder is made when missing). False, with
// the reason in *error, when it cannot be written.
bool writeAutostartEntry(const QString &program, const QString &instance,
                         QString *error = nullptr);

// Removes the entry of `instance`. True when there is none afterwards.
bool removeAutostartEntry(const QString &instance, QString *error = nullptr);

} // namespace platform
