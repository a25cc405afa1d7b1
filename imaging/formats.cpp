/*
 * Tells a photo's format by comparing its first bytes with one constant table, whose matching row
 * also carries the reader to run. The chooser's list and the sentence of names come from the same
 * rows, so their order shows there.
 */
#include "imaging/formats.h"

#include <QObject>
#include <QStringList>

#include "imaging/reader.h"

namespace platform {

namespace {
using namespace std::string_view_literals;

// The sv suffix keeps each literal's full length, so the zero byte in a TIFF signature is compared
// too.
const PhotoFormat kFormats[] = {
    {"JPEG", {"jpg", "jpeg"}, {{{0, "\xFF\xD8\xFF"sv}}}, readJpeg},
    {"PNG", {"png"}, {{{0, "\x89PNG\r\n\x1a\n"sv}}}, readPng},
    // ISO media: a "ftyp" box first, and its brand.
    {"HEIC",
     {"heic", "heif"},
     {{{4, "ftyp"sv}, {8, "heic"sv}}, {{4, "ftyp"sv}, {8, "heix"sv}}, {{4, "ftyp"sv}, {8, "hevc"sv}},
      {{4, "ftyp"sv}, {8, "hevx"sv}}, {{4, "ftyp"sv}, {8, "heim"sv}}, {{4, "ftyp"sv}, {8, "heis"sv}},
      {{4, "ftyp"sv}, {8, "mif1"sv}}, {{4, "ftyp"sv}, {8, "msf1"sv}}},
     readHeif},
    {"AVIF", {"avif"}, {{{4, "ftyp"sv}, {8, "avif"sv}}, {{4, "ftyp"sv}, {8, "avis"sv}}}, readHeif},
    {"WebP", {"webp"}, {{{0, "RIFF"sv}, {8, "WEBP"sv}}}, readWebp},
    {"TIFF", {"tif", "tiff"}, {{{0, "II*\0"sv}}, {{0, "MM\0*"sv}}}, readVips},
    {"GIF", {"gif"}, {{{0, "GIF87a"sv}}, {{0, "GIF89a"sv}}}, readWithQt},
};

bool carries(QByteArrayView head, const Signature &signature)
{
    // Every part must match: "RIFF" at 0 without "WEBP" at 8 is not WebP. The length test comes
    // first because sliced() must stay within head; a head under 12 bytes cannot be WebP.
    for (const Magic &m : signature) {
        const QByteArrayView bytes(m.bytes.data(), qsizetype(m.bytes.size()));
        if (head.size() < m.offset + bytes.size() || head.sliced(m.offset, bytes.size()) != bytes)
            return false;
    }
    return true;
}
} // namespace

std::span<const PhotoFormat> photoFormats() { return kFormats; }

const PhotoFormat *formatOf(QByteArrayView head)
{
    for (const PhotoFormat &format : kFormats) {
        for (const Signature &signature : format.signatures) {
            if (carries(head, signature))
                return &format;
        }
    }
    return nullptr;
}

QString photoFormatNames()
{
    QStringList names;
    for (const PhotoFormat &format : kFormats)
        names << QLatin1String(format.name);
    // takeLast() needs a non-empty list, so the table must keep at least one row.
    const QString last = names.takeLast();
    return QObject::tr("%1 or %2").arg(names.join(QStringLiteral(", ")), last);
}

} // namespace platform
