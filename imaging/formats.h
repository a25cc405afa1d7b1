#pragma once

#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <span>
#include <string_view>

namespace platform {

struct Reading; // one read of one file, imaging/reader.h

// How a reader ended: failed (the header's error says why), stopped after the header
// (nothing was asked, or the header refused the photo), decoded the region into the
// resampler, or declined a form it does not take (libvips then reads the file afresh).
enum class ReadOutcome { Failed, HeaderOnly, Decoded, Declined };
using Reader = ReadOutcome (*)(Reading &);

// Bytes a file holds at an offset from its start.
struct Magic {
    int offset;
    std::string_view bytes;
};
// A file is of a format when every part of one of its signatures is there.
using Signature = std::initializer_list<Magic>;

// One photo format we read: how the chooser and the messages name it, the file name
// extensions the chooser offers (lower case), how its content is told (not by name), and
// its reader. Adding a format is one row in formats.cpp and one reader.
struct PhotoFormat {
    const char *name;
    std::initializer_list<const char *> extensions;
    std::initializer_list<Signature> signatures;
    Reader read;
};

// The formats, in the order the chooser offers them and the messages name them.
std::span<const PhotoFormat> photoFormats();

// The format whose signature the file's first bytes (32 are enough) carry; null when none
// does (Qt's own readers then try it).
const PhotoFormat *formatOf(QByteArrayView head);

// The formats' names for a sentence: "JPEG, PNG, ... or GIF".
QString photoFormatNames();

} // namespace platform
