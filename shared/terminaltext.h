#pragma once

#include <QByteArray>
#include <QString>

// Names and messages printed on a terminal come from files: nothing in them may move the
// cursor, retitle the window, write the clipboard or start a line of its own.

// A file name as one shell word that names exactly that file: 'name' when every character
// is printable, else $'...' with C escapes (\n, \e, ...) and \xHH for each byte that is a
// control or format character (bidi overrides included) or not UTF-8. Like `ls --quoting-
// style=shell-escape`: `printf '%s' $'...'` in bash gives back the name's bytes.
QString quotedFileName(const QByteArray &name);

// `text` with every control or format character written as \xHH escapes of its UTF-8
// bytes (a backslash stays as it is): for messages that may quote a file's contents.
QString terminalSafeText(const QString &text);

// The import's progress line for a terminal `columns` wide: a bar, "done/total" and the
// (quoted) name of the file being read, cut to fit.
QString progressLine(int done, int total, const QString &name, int columns);
