#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QTextStream;

// The editor's command line for people and scripts. `args` are the program's arguments
// (without its name) as the bytes they came as: file names need not be UTF-8. Returns -1
// when they name no command, so the app starts; otherwise the exit code:
//   import FILE... [--caption TEXT] [--position LL|LR|UL|UR|RP]
//       adds each photo after the last shown one (square centre crop, 500 px high PNG),
//       each photo with its caption and corner in one step, and asks the widget to reload.
//   --help, --version
// Bad input: a one-line error on stderr naming the problem, exit code 2 (1 for a photo
// that cannot be read or stored). A failed import changes nothing on disk.
int runCommand(const QList<QByteArray> &args);

// Whether `args` start with a command (rather than Qt's own -platform/-style options).
bool isCommand(const QList<QByteArray> &args);

// Standard error for the commands' messages (flush after each line).
QTextStream &commandErrors();
// Prints "lumaroo: MESSAGE (see lumaroo --help)" on stderr; returns the usage exit code, 2.
int usageError(const QString &message);
