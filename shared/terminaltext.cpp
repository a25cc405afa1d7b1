/*
 * Turns file names and message text into strings that a terminal only displays. A file name is
 * decoded byte by byte as UTF-8, and each character is kept, backslash-escaped or written as hex,
 * depending on its Unicode category. Message text goes through the same category test and hex
 * writer, but gets no quotes. The progress line does no escaping itself, so its caller passes a
 * name that is already quoted.
 */
#include "shared/terminaltext.h"

#include <QList>

#include <algorithm>

namespace {

// Length of the well-formed UTF-8 sequence at `p` (shortest form, no surrogates, at most
// U+10FFFF), or 0.
int utf8Length(const unsigned char *p, qsizetype left, char32_t *codePoint)
{
    // Reads the first byte unchecked, so `left` must be at least 1.
    const unsigned char b = p[0];
    int length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (b < 0x80) {
        *codePoint = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, c = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // Keeps the loop below from reading past the end when a name stops in mid-sequence.
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // `least` rejects overlong forms: C0 80 decodes to 0, below 0x80, so it is not accepted as a
    // second spelling of NUL.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *codePoint = c;
    return length;
}

// Whether a terminal shows the character as itself (rather than acting on it, or showing
// text in another order than it is stored).
bool shownAsItself(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    // Judged by Qt's Unicode tables: a character newer than them is escaped.
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

const char *namedEscape(unsigned char b)
{
    switch (b) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case 0x1B: return "\\e";
    default: return nullptr;
    }
}

void appendHex(QString &out, const unsigned char *bytes, int count)
{
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("\\x%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
}

} // namespace

QString quotedFileName(const QByteArray &name)
{
    const auto *p = reinterpret_cast<const unsigned char *>(name.constData());
    const qsizetype size = name.size();
    QString plain;
    QString escaped;
    // Both spellings are built in one pass. A backslash alone does not set this, as it is literal
    // inside plain single quotes; a single quote does, as it would end them.
    bool needsEscapes = false;
    for (qsizetype i = 0; i < size;) {
        char32_t c = 0;
        const int length = utf8Length(p + i, size - i, &c);
        if (length > 0 && shownAsItself(c) && c != U'\'' && c != U'\\') {
            const QString text = QString::fromUcs4(&c, 1);
            plain += text;
            escaped += text;
        } else if (length > 0 && (c == U'\'' || c == U'\\')) {
            plain += QChar(c);
            escaped += QLatin1Char('\\') + QChar(c);
            needsEscapes = needsEscapes || c == U'\'';
        } else if (const char *named = length == 1 ? namedEscape(p[i]) : nullptr) {
            escaped += QLatin1String(named);
            needsEscapes = true;
        } else {
            // A malformed byte is escaped alone and decoding resumes at the next one, so FF FE
            // becomes \xff\xfe and sound text after it stays readable.
            appendHex(escaped, p + i, length > 0 ? length : 1);
            needsEscapes = true;
        }
        i += length > 0 ? length : 1;
    }
    if (!needsEscapes)
        return QLatin1Char('\'') + plain + QLatin1Char('\'');
    return QStringLiteral("$'") + escaped + QLatin1Char('\'');
}

QString terminalSafeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Goes by code points, since the halves of a surrogate pair would each be escaped as a
    // surrogate.
    for (const char32_t c : text.toUcs4()) {
        if (shownAsItself(c)) {
            out += QString::fromUcs4(&c, 1);
        } else {
            const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
            appendHex(out, reinterpret_cast<const unsigned char *>(bytes.constData()),
                      int(bytes.size()));
        }
    }
    return out;
}

QString progressLine(int done, int total, const QString &name, int columns)
{
    const int barWidth = std::min(30, columns / 3);
    // 80 columns give a bar of 26, and 5 of 10 fills 13. A total of 0 shows a full bar instead of
    // dividing by zero.
    const int filled = total > 0 ? int(qint64(barWidth) * done / total) : barWidth;
    QString line = QStringLiteral("[%1%2] %3/%4 ")
                       .arg(QString(filled, QLatin1Char('#')), QString(barWidth - filled, QLatin1Char('-')))
                       .arg(done)
                       .arg(total);
    // Cut in the middle, so that what shows keeps the name's quoting ($'...') at its
    // start and its own name at its end: a tail alone reads as another name.
    const int room = std::max(0, columns - int(line.size()) - 1);
    if (name.size() <= room)
        return line + name;
    // Below 3, `head` would be 0 and `head - 1` an invalid index.
    if (room < 3)
        return line;
    // One place goes to the ellipsis: a room of 10 gives 4 + 1 + 5.
    int head = (room - 1) / 2, tail = room - 1 - head;
    if (name.at(head - 1).isHighSurrogate())
        --head;
    if (name.at(name.size() - tail).isLowSurrogate())
        --tail;
    return line + name.left(head) + QChar(0x2026) + name.right(tail);
}
