#pragma once

#include <QStringList>

// The editor's command line for people and scripts. Returns -1 when `args` (without the
// program name) name no command, so the app starts; otherwise the exit code:
//   import FILE... [--caption TEXT] [--position LL|LR|UL|UR|RP]
//       adds each photo after the last shown one, through the editor's own save path
//       (square centre crop, 500 px high PNG), and asks the widget to reload.
//   --help, --version
// Bad input: a one-line error on stderr naming the problem, exit code 2 (1 for a photo
// that cannot be read).
int runCommand(const QStringList &args);
