#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "shared/eposition.h"
#include "shared/photostore.h"

namespace platform {
class Defaults;
}

// The import path, shared by `lumaroo import` and photos dropped on the widget or the
// editor: the names given are walked, each photo file's largest centred square is decoded
// once straight to the stored square (kStoredPhotoSide), encoded as the editor stores it,
// with a hash of its pixels to tell a photo already stored, and added after the last photo
// unless it is stored already (PhotoImport). Each caller words the outcomes in its own
// voice (importMessage).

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

// How far an import takes each photo.
enum class ImportStep {
    Check,  // the header only: the editor crops each dropped photo before it is stored
    DryRun, // decoded and compared with the stored photos; nothing is written
    Store,  // decoded and added after the last photo, unless the same pixels are stored
};

struct ImportRequest {
    ImportStep step = ImportStep::Store;
    // Stored with each photo added, when given.
    std::optional<QString> caption;
    std::optional<ePosition> position;
    // A symlink found in a folder whose target is missing or loops is skipped with that
    // reason (BrokenLink); false: it is opened like any file and fails as one that cannot
    // be found (the drops have always said so).
    bool skipsBrokenLinks = true;
};

// What import does with one candidate before the store sees it.
struct PreparedCandidate {
    enum class Kind {
        Photo,        // `photo` holds the stored form (ImportStep::Check: none, the header is sound)
        LinkToFolder, // a symlinked folder inside a folder: not followed
        BrokenLink,   // a symlink inside a folder whose target is missing or loops; `problem`
        Problem,      // `problem` says why it is no photo, or could not be read
    };
    Kind kind = Kind::Problem;
    std::optional<PreparedPhoto> photo;
    PhotoProblem problem;
};

// Opens, decodes, resamples, encodes and hashes one candidate (ImportStep::Check: opens it
// and checks its header). Safe on any thread.
PreparedCandidate prepareCandidate(const ImportCandidate &candidate,
                                   const ImportRequest &request = {});

// How one candidate (or one folder) of an import ended.
struct ImportOutcome {
    enum class Kind {
        Added,            // stored as photo `slot` (counted from 0)
        WouldAdd,         // a dry run would store it
        Checked,          // ImportStep::Check: a photo we can decode, not stored yet
        AlreadyStored,    // the same pixels are stored as `slot` (-1: a dry run, which
                          // does not say where)
        LinkToFolder,     // a symlinked folder found in a folder: not followed
        BrokenLink,       // found in a folder, leads nowhere; `message` says how
        NotAPhoto,        // found in a folder, not a photo we can use; `message` says why
        ReaderFailed,     // its reader ended without an answer (crash, memory, time): `message`
        CannotImport,     // a file named that is no usable photo, or any file that cannot be
                          // read; `message` says why
        UnreadableFolder, // a folder that could not be walked; `message` names it and why
        StoreFailed,      // the store could not be written and nothing more is tried;
                          // `message` is what is wrong with its file, empty when it is
                          // only busy or not writable
    };
    Kind kind = Kind::CannotImport;
    QByteArray path; // the candidate's name (none for UnreadableFolder and StoreFailed)
    qint64 slot = -1;
    QString message;
};

// What `prepared` says of `candidate` before the store is asked: Checked for a photo, else
// the problem's kind (a file that is no photo is NotAPhoto when found in a folder, and
// CannotImport when the person named it).
ImportOutcome outcomeOfPrepared(const ImportCandidate &candidate,
                                const PreparedCandidate &prepared);

// Who tells the person.
enum class ImportVoice {
    Terminal,   // `lumaroo import`: names quoted, file contents escaped; problems start
                // "lumaroo: ", as on its error stream
    WidgetDrop, // a line of the widget's "Not added" message
    EditorDrop, // a line of the editor's: as the widget's, but a failed reader is told as
                // any other problem ("NAME: MESSAGE")
};
// How `outcome` is told in `voice`; empty when there is nothing to say (a photo added or
// checked on a drop, a linked folder on a drop).
QString importMessage(const ImportOutcome &outcome, ImportVoice voice);

// What one import run did.
struct ImportTally {
    int added = 0; // or would be added, in a dry run
    int notPhotos = 0;
    int alreadyStored = 0;
    int linksToFolders = 0;
    int brokenLinks = 0;
    int failed = 0; // not read (file or folder) or no photo named

    int skipped() const { return notPhotos + alreadyStored + linksToFolders + brokenLinks; }
};

// One import, the path of `lumaroo import` and of photos dropped on the widget or the
// editor: walks the names, takes each candidate as far as the request's step says, in the
// order found, and tells `report` how each ended as it ends. The store is opened once for
// the run (at its first photo to store) and closed with the object; between two photos a
// log grown large is moved into the store. Asks for no reload: that is the caller's, once
// the run is over. One thread at a time; `report` runs on the thread that calls.
class PhotoImport {
public:
    using Report = std::function<void(const ImportOutcome &)>;
    // Candidate i, prepared (e.g. ahead on other cores); called once for each, in order.
    using Prepared = std::function<PreparedCandidate(std::size_t index)>;

    PhotoImport(ImportRequest request, Report report);
    ~PhotoImport();
    PhotoImport(const PhotoImport &) = delete;
    PhotoImport &operator=(const PhotoImport &) = delete;

    // The candidates of `names` (see listImportCandidates); each folder that cannot be read
    // is reported as UnreadableFolder.
    std::vector<ImportCandidate> find(const std::vector<QByteArray> &names);
    // Takes each candidate in turn, prepared by `prepared` (none: prepareCandidate on this
    // thread). Stops after a StoreFailed, leaving the rest untried.
    void run(const std::vector<ImportCandidate> &candidates, const Prepared &prepared = {});

    const ImportTally &tally() const { return m_tally; }
    // Whether the run stopped because the store could not be written.
    bool storeFailed() const { return m_storeFailed; }
    // Whether a photo was written (a reload is worth asking for).
    bool stored() const { return m_stored; }

private:
    ImportOutcome take(const ImportCandidate &candidate, const PreparedCandidate &prepared);
    ImportOutcome store(const ImportOutcome &photo, const PreparedPhoto &prepared);
    void tell(const ImportOutcome &outcome);

    const ImportRequest m_request;
    const Report m_report;
    ImportTally m_tally;
    std::set<QByteArray> m_seen; // a dry run stores nothing, so it remembers what it would add
    std::unique_ptr<platform::Defaults> m_suite;
    bool m_storeFailed = false;
    bool m_stored = false;
};
