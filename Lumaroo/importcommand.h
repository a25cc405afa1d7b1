#pragma once

#include <QByteArray>
#include <QList>

// `lumaroo import FILE|FOLDER... [--caption TEXT] [--position CODE] [--dry-run]`; `args`
// come after the word "import". Returns the exit code (see commands.h).
int importPhotos(const QList<QByteArray> &args);
