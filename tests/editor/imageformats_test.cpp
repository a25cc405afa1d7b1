// The table of photo formats: which reader a file's first bytes pick, and the words the
// messages build from it.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "imaging/formats.h"
#include "imaging/imagedecoder.h"

namespace {

using platform::ImageDecoder;

QByteArray bytes(const char *data, int size) { return QByteArray(data, size); }

// Each row: a file's first bytes and the format they tell (null: none, Qt's readers try).
TEST(PhotoFormats, AFilesFirstBytesTellItsFormatAndCutOrForeignHeadsTellNone)
{
    struct Row {
        const char *what;
        QByteArray head;
        const char *format;
    };
    const Row rows[] = {
        {"JPEG", bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), "JPEG"},
        {"PNG", bytes("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16), "PNG"},
        {"HEIC", bytes("\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00", 16), "HEIC"},
        {"HEIF of the generic brand", bytes("\x00\x00\x00\x18" "ftypmif1", 12), "HEIC"},
        {"AVIF", bytes("\x00\x00\x00\x1c" "ftypavif", 12), "AVIF"},
        {"AVIF sequence", bytes("\x00\x00\x00\x1c" "ftypavis", 12), "AVIF"},
        {"WebP", bytes("RIFF\x24\x00\x00\x00WEBPVP8 ", 16), "WebP"},
        {"TIFF, little-endian", bytes("II*\x00\x08\x00\x00\x00", 8), "TIFF"},
        {"TIFF, big-endian", bytes("MM\x00*\x00\x00\x00\x08", 8), "TIFF"},
        {"GIF 87a", bytes("GIF87a\x10\x00", 8), "GIF"},
        {"GIF 89a", bytes("GIF89a\x10\x00", 8), "GIF"},
        // Cut before the signature ends: nothing is read past the head.
        {"WebP cut in its form type", bytes("RIFF\x24\x00\x00\x00WEB", 11), nullptr},
        {"HEIC cut in its brand", bytes("\x00\x00\x00\x18" "ftyphe", 10), nullptr},
        {"JPEG's first two bytes", bytes("\xFF\xD8", 2), nullptr},
        {"nothing", QByteArray(), nullptr},
        // Neighbours that share a container or a first byte.
        {"MP4 video", bytes("\x00\x00\x00\x18" "ftypisom", 12), nullptr},
        {"RIFF sound", bytes("RIFF\x24\x00\x00\x00WAVEfmt ", 16), nullptr},
        {"BMP", bytes("BM\x36\x00\x0c\x00", 6), nullptr},
        {"GIF of no version", bytes("GIF90a", 6), nullptr},
    };
    for (const Row &row : rows) {
        const platform::PhotoFormat *format = platform::formatOf(row.head);
        if (!row.format) {
            EXPECT_EQ(format, nullptr) << row.what << " read as " << (format ? format->name : "");
            continue;
        }
        ASSERT_NE(format, nullptr) << row.what;
        EXPECT_STREQ(format->name, row.format) << row.what;
    }
}

// The message names every format, from the same table as the chooser, in its order.
TEST(PhotoFormats, AFileOfNoFormatIsRefusedNamingEveryFormat)
{
    const QString expected = QStringLiteral(
        "This file is not a photo Lumaroo can open. Choose a JPEG, PNG, HEIC, AVIF, WebP, TIFF "
        "or GIF image.");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Shopping: bread, milk, and a new frame for the photo.\n");
    file.close();
    EXPECT_EQ(ImageDecoder::probe(path).error, expected);
    ImageDecoder::Info info;
    EXPECT_TRUE(ImageDecoder::decodeData(QByteArray(), [](QSize s) { return s; }, &info).isNull());
    EXPECT_EQ(info.error, expected);
    EXPECT_EQ(platform::photoFormatNames(), QStringLiteral("JPEG, PNG, HEIC, AVIF, WebP, TIFF or GIF"));
}

} // namespace
