#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

#include "shared/photostore.h"

// The import path, shared by `lumaroo import` and photos dropped on the widget: a photo
// file's largest centred square, decoded once straight to the stored square (kStoredPhotoSide),
// encoded as the editor stores it, with a hash of its pixels to tell a photo already stored.

// A photo file held open by descriptor, so that what is checked is what is decoded,
// whatever bytes its name is. Opened non-blocking: a FIFO is refused, never waited on.
class PhotoFile {
public:
    explicit PhotoFile(QByteArray name);
    ~PhotoFile();
    PhotoFile(const PhotoFile &) = delete;
    PhotoFile &operator=(const PhotoFile &) = delete;

    // The file as the decoder opens it: /proc/self/fd/N.
    QString path() const;
    // Empty when the file is open and regular.
    const QString &error() const { return m_error; }
    // Whether the error is that the file is not a photo (as opposed to unreadable).
    bool notAPhoto() const { return m_notAPhoto; }
    // The name for messages, shown as best the terminal can.
    QString displayName() const { return QString::fromLocal8Bit(m_name); }

private:
    QByteArray m_name;
    int m_fd = -1;
    QString m_error;
    bool m_notAPhoto = false;
};

// The side of the square an import stores: the stored photo's side (the import's
// decode benchmark names it so).
inline constexpr int kImportedSide = kStoredPhotoSide;

struct PreparedPhoto {
    QByteArray png;
    QByteArray pixelHash; // hex SHA-256, see pixelHash()
};

struct PhotoProblem {
    QString message;
    // The file is readable but not a photo we can use (unknown format, damaged, too large);
    // false: it could not be read at all (missing, no permission).
    bool notAPhoto = false;
    // The reader ended without an answer (it crashed, or hit its memory or time limit):
    // `message` says which, for "NAME could not be read: MESSAGE".
    bool readerFailed = false;
};

// Checks the header only: whether `file` is a photo we can decode.
std::optional<PhotoProblem> probePhoto(const PhotoFile &file);
// The stored form of `file`, or the problem.
std::optional<PreparedPhoto> preparePhoto(const PhotoFile &file, PhotoProblem *problem);

// SHA-256 (hex) of the image's size and its pixels as straight RGBA: the same pixels give
// the same hash whatever format the image is held in.
QByteArray pixelHash(const QImage &image);

// What a walk over the names given found, in the order to import them.
struct ImportCandidate {
    QByteArray path;
    bool named = false;       // given by the person (not found in a folder)
    bool linkToFolder = false; // a symlinked folder found in a folder: listed, not followed
};

// Expands each name: a file stays itself; a folder (a named link to one is followed) is
// walked recursively, entries in byte order of their names, following no symlinked folder
// inside it. A folder that cannot be read adds its message to `failures`.
std::vector<ImportCandidate> listImportCandidates(const std::vector<QByteArray> &names,
                                                  QStringList *failures);

// The local files and folders of dropped URLs, as names to walk; each other address adds a
// line to `problems` (only files on this computer are added).
std::vector<QByteArray> localFileNames(const QList<QUrl> &urls, QStringList *problems);
