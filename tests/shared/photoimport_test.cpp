/*
 * Checks photo importing from two sides: the words used for an outcome, and what a run over a real
 * folder reports and stores. The wording test needs no files: it builds each outcome from a table
 * row and compares the text for the three voices. The run tests share a fixture that builds a
 * folder in a sandbox, then pass what find() returns to run() on the same PhotoImport. Outcomes
 * arrive through a callback or as totals in a tally, and the store is read back to confirm them.
 */
#include <QDir>
#include <QFile>
#include <QImage>

#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "shared/photoimport.h"
#include "shared/photostore.h"
#include "tests/support/sandbox.h"

using Kind = ImportOutcome::Kind;

namespace {

// What each of the three import loops said before they became one: `lumaroo import`'s
// terminal lines and the lines of the widget's and the editor's "Not added" messages.
// Null: that caller never meets the outcome.
struct WordingRow {
    Kind kind;
    // Counted from zero, with -1 for no slot. Added prints it as it is (4 gives "slot 4"), while
    // AlreadyStored prints the photo's number, one higher (2 gives "photo 3").
    qint64 slot;
    const char *message;
    const char *terminal;
    const char *widget;
    const char *editor;
};

// Some kinds appear twice because the text depends on more than the kind: AlreadyStored without a
// slot leaves the number out, and StoreFailed with a message of its own shows that in place of the
// general sentence.
const WordingRow kWordings[] = {
    {Kind::Added, 4, "", "slot 4", "", ""},
    {Kind::WouldAdd, -1, "", "would add 'a b.png'", nullptr, nullptr},
    {Kind::Checked, -1, "", "", "", ""},
    {Kind::AlreadyStored, 2, "", "lumaroo: skipped 'a b.png': already stored as photo 3",
     "a b.png: already stored as photo 3", "a b.png: already stored as photo 3"},
    {Kind::AlreadyStored, -1, "", "lumaroo: skipped 'a b.png': already stored", nullptr, nullptr},
    {Kind::LinkToFolder, -1, "", "lumaroo: skipped 'a b.png': a link to a folder, not followed",
     "", ""},
    {Kind::BrokenLink, -1, "a link that loops", "lumaroo: skipped 'a b.png': a link that loops",
     nullptr, nullptr},
    {Kind::NotAPhoto, -1, "not a photo file", "lumaroo: skipped 'a b.png': not a photo (not a photo file)",
     "a b.png: not a photo file", "a b.png: not a photo file"},
    // What a reader said of a file is escaped on a terminal, as the file's name is.
    {Kind::NotAPhoto, -1, "odd\x1b]0;x\x07", "lumaroo: skipped 'a b.png': not a photo (odd\\x1b]0;x\\x07)",
     nullptr, nullptr},
    {Kind::ReaderFailed, -1, "it made the reader fail",
     "lumaroo: 'a b.png' could not be read: it made the reader fail",
     "a b.png could not be read: it made the reader fail", "a b.png: it made the reader fail"},
    {Kind::CannotImport, -1, "The file could not be found.",
     "lumaroo: cannot import 'a b.png': The file could not be found.",
     "a b.png: The file could not be found.", "a b.png: The file could not be found."},
    {Kind::UnreadableFolder, -1, "cannot read the folder 'f': Permission denied",
     "lumaroo: cannot read the folder 'f': Permission denied",
     "cannot read the folder 'f': Permission denied",
     "cannot read the folder 'f': Permission denied"},
    {Kind::StoreFailed, -1, "",
     "lumaroo: the photo store cannot be written (it is busy, damaged or not writable); nothing "
     "more was stored",
     "The photo store is busy, damaged or not writable: the rest was not added.",
     "The photo store is busy, damaged or not writable: the rest was not added."},
    {Kind::StoreFailed, -1, "The file /x/g.sqlite is not Lumaroo's.",
     "lumaroo: The file /x/g.sqlite is not Lumaroo's. Nothing more was stored.",
     "The file /x/g.sqlite is not Lumaroo's.", "The file /x/g.sqlite is not Lumaroo's."},
};

TEST(ImportMessage, EachCallerSaysWhatItSaidBeforeTheLoopsBecameOne)
{
    for (const WordingRow &row : kWordings) {
        // These two kinds concern no single file, so their path is empty and the text must come
        // from the message or a fixed sentence.
        const bool aboutAFile = row.kind != Kind::UnreadableFolder && row.kind != Kind::StoreFailed;
        const ImportOutcome outcome{row.kind, aboutAFile ? QByteArray("a b.png") : QByteArray(),
                                    row.slot, QString::fromUtf8(row.message)};
        const struct {
            ImportVoice voice;
            const char *expected;
        } voices[] = {{ImportVoice::Terminal, row.terminal},
                      {ImportVoice::WidgetDrop, row.widget},
                      {ImportVoice::EditorDrop, row.editor}};
        for (const auto &said : voices) {
            // Skips null only; an empty expected text is still compared, so a caller that should
            // stay silent is checked.
            if (!said.expected)
                continue;
            EXPECT_EQ(importMessage(outcome, said.voice), QString::fromUtf8(said.expected))
                << "kind " << int(row.kind) << ", voice " << int(said.voice);
        }
    }
}

class PhotoImportRun : public ::testing::Test {
protected:
    testing_support::Sandbox sandbox;

    // A folder as a file manager would drop it: a photo, a note, a link to nothing and a
    // link to another folder.
    QString mixedFolder()
    {
        // The prefixes a- to d- match the order in which the tests index the outcomes. The helper
        // uses EXPECT because ASSERT returns without a value, which a function returning QString
        // cannot do.
        const QString folder = sandbox.path(QStringLiteral("dropped"));
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(QDir().mkpath(sandbox.path(QStringLiteral("elsewhere"))));
        // Not square, so the square size checked after storing shows that the import reshaped the
        // photo.
        QImage photo(300, 200, QImage::Format_RGB32);
        photo.fill(QColor(200, 30, 30));
        EXPECT_TRUE(photo.save(folder + QStringLiteral("/a-photo.png")));
        QFile note(folder + QStringLiteral("/b-notes.txt"));
        EXPECT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("not a photo");
        note.close();
        // symlink() does not need its target to exist. The relative name resolves inside the
        // dropped folder, where there is no missing.png.
        EXPECT_EQ(::symlink("missing.png", QFile::encodeName(folder + QStringLiteral("/c-dangling.png")).constData()), 0);
        EXPECT_EQ(::symlink(QFile::encodeName(sandbox.path(QStringLiteral("elsewhere"))).constData(),
                            QFile::encodeName(folder + QStringLiteral("/d-folder")).constData()),
                  0);
        return folder;
    }

    std::vector<ImportOutcome> run(const ImportRequest &request, const QString &folder)
    {
        // Declared before the import because the callback holds a reference to it: the import is
        // destroyed first.
        std::vector<ImportOutcome> told;
        PhotoImport importing(request, [&told](const ImportOutcome &outcome) { told.push_back(outcome); });
        importing.run(importing.find({QFile::encodeName(folder)}));
        return told;
    }
};

// The editor's drop only checks what it will crop: nothing is stored, and a link to nothing
// is opened like a file (as the drops have always said) where the import skips it.
TEST_F(PhotoImportRun, ACheckStoresNothingAndTellsEachFileInOrder)
{
    const QString folder = mixedFolder();
    ImportRequest check;
    check.step = ImportStep::Check;
    check.skipsBrokenLinks = false;
    const std::vector<ImportOutcome> told = run(check, folder);
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0].kind, Kind::Checked);
    EXPECT_EQ(told[0].path, QFile::encodeName(folder + QStringLiteral("/a-photo.png")));
    EXPECT_EQ(told[1].kind, Kind::NotAPhoto);
    EXPECT_EQ(told[2].kind, Kind::CannotImport);
    EXPECT_EQ(importMessage(told[2], ImportVoice::EditorDrop),
              folder + QStringLiteral("/c-dangling.png: The file could not be found."));
    EXPECT_EQ(told[3].kind, Kind::LinkToFolder);
    EXPECT_EQ(countSlots(), 0) << "a check stored a photo";

    // Only this flag differs from the first check, so outcome 2 turning from CannotImport into
    // BrokenLink is its effect; the count stays at four.
    check.skipsBrokenLinks = true;
    const std::vector<ImportOutcome> imported = run(check, folder);
    ASSERT_EQ(imported.size(), 4u);
    EXPECT_EQ(imported[2].kind, Kind::BrokenLink);
    EXPECT_EQ(imported[2].message, QStringLiteral("a link to nothing (its target is missing)"));
}

// A run stores each photo once, and a second run of the same folder finds it stored.
TEST_F(PhotoImportRun, AStoreRunAddsEachPhotoOnceAndTalliesTheRest)
{
    const QString folder = mixedFolder();
    ImportTally first;
    {
        // A default request stores photos and skips broken links. The callback is empty, so the
        // tally is the only report of this run.
        PhotoImport importing({}, {});
        importing.run(importing.find({QFile::encodeName(folder)}));
        first = importing.tally();
        EXPECT_TRUE(importing.stored());
        EXPECT_FALSE(importing.storeFailed());
    }
    // Each of the folder's four entries lands in one total: 1 + 1 + 1 + 1, with none left for
    // failed.
    EXPECT_EQ(first.added, 1);
    EXPECT_EQ(first.notPhotos, 1);
    EXPECT_EQ(first.brokenLinks, 1);
    EXPECT_EQ(first.linksToFolders, 1);
    EXPECT_EQ(first.failed, 0);
    ASSERT_EQ(countSlots(), 1);
    EXPECT_EQ(QImage::fromData(*readSlotImage(0)).size(), QSize(kStoredPhotoSide, kStoredPhotoSide));

    // The photo is still reported, so there are again four outcomes; its outcome now names slot 0,
    // where the first run put it.
    const std::vector<ImportOutcome> again = run({}, folder);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[0].kind, Kind::AlreadyStored);
    EXPECT_EQ(again[0].slot, 0);
    EXPECT_EQ(countSlots(), 1);
}

} // namespace
