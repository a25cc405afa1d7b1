#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Whether a replaced file must survive a power cut (two syncs), or only be whole for
// every reader (what a signal between running programs needs).
enum class Durability { SurvivesPowerCut, WholeForReaders };

// Replaces the file at `path` with `bytes` as one step: a new file beside it, written,
// flushed to disk (unless only WholeForReaders) and renamed over the old one. Whatever is
// at `path` (a file, a FIFO, a link) is never opened; on any failure it is left exactly as
// it was, no temporary file stays behind, and *error (if given) says why in plain words. A
// new file gets `mode`, a replaced regular file keeps its own.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, int mode = 0600,
                         QString *error = nullptr,
                         Durability durability = Durability::SurvivesPowerCut);

} // namespace platform
