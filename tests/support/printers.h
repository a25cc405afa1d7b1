#pragma once
// How a failed expectation shows Qt's values and our enums: as text a person reads
// ("Format_RGB32", "ePosition::upper_right", "#ff0000"), not as GoogleTest's byte dumps
// ("2-byte object <74-00>"). Every test program gets this file before its own lines (see
// tests/CMakeLists.txt), so no test needs to include it.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <gtest/gtest-printers.h>

#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace testing_support::printing {

// The compiler's own spelling of an enum value: "ePosition::upper_right" for a named one,
// "(ePosition)7" for a value no enumerator has.
template <auto Value>
constexpr std::string_view spelledValue()
{
    constexpr std::string_view signature = __PRETTY_FUNCTION__;
    constexpr auto start = signature.find("Value = ") + 8;
    return signature.substr(start, signature.find_first_of(";]", start) - start);
}

template <typename E, int... I>
std::string_view spelledValue(E value, std::integer_sequence<int, I...>)
{
    std::string_view found;
    (void)((static_cast<long long>(value) == I && (found = spelledValue<static_cast<E>(I)>(), true)) ||
           ...);
    return found;
}

// "Type::name", or "Type(value)" for a value outside the enumerators' first 64.
template <typename E, int Count = 64>
std::string enumText(E value)
{
    const std::string_view spelled = spelledValue(value, std::make_integer_sequence<int, Count>());
    if (!spelled.empty() && spelled.front() != '(')
        return std::string(spelled);
    std::string type(spelledValue<E{}>());
    if (type.front() == '(')
        type = type.substr(1, type.find(')') - 1);
    else
        type = type.substr(0, type.rfind("::"));
    return type + '(' + std::to_string(static_cast<long long>(value)) + ')';
}

template <typename E>
concept ScopedEnum = std::is_enum_v<E> && !std::is_convertible_v<E, long long>;

} // namespace testing_support::printing

// Scoped enums (enum class) of the namespaces our code declares them in; plain enums
// already print as numbers.
#define LUMAROO_PRINT_SCOPED_ENUMS                                                          \
    template <typename E>                                                                  \
        requires ::testing_support::printing::ScopedEnum<E>                                \
    void PrintTo(const E &value, std::ostream *os)                                         \
    {                                                                                      \
        *os << ::testing_support::printing::enumText(value);                               \
    }

LUMAROO_PRINT_SCOPED_ENUMS
namespace platform {
LUMAROO_PRINT_SCOPED_ENUMS
namespace heif {
LUMAROO_PRINT_SCOPED_ENUMS
}
namespace webp {
LUMAROO_PRINT_SCOPED_ENUMS
}
} // namespace platform
#undef LUMAROO_PRINT_SCOPED_ENUMS

// Quoted, with control characters escaped and the rest as UTF-8.
inline void PrintTo(const QString &text, std::ostream *os)
{
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (b < 0x20 || b == 0x7f) {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    *os << out << '"';
}

// Photos run to megabytes: the size and the first bytes say enough.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    constexpr qsizetype shown = 64;
    *os << bytes.size() << " bytes "
        << ::testing::PrintToString(bytes.left(shown).toStdString())
        << (bytes.size() > shown ? "..." : "");
}

inline void PrintTo(const QColor &colour, std::ostream *os)
{
    if (!colour.isValid()) {
        *os << "QColor(invalid)";
        return;
    }
    *os << colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toStdString()
        << " (rgba " << colour.red() << ", " << colour.green() << ", " << colour.blue() << ", "
        << colour.alpha() << ')';
}

inline void PrintTo(const QImage &image, std::ostream *os)
{
    if (image.isNull()) {
        *os << "QImage(null)";
        return;
    }
    std::string format = ::testing_support::printing::enumText<QImage::Format, QImage::NImageFormats>(
        image.format());
    format = format.substr(format.rfind("::") == std::string::npos ? 0 : format.rfind("::") + 2);
    *os << "QImage(" << image.width() << 'x' << image.height() << ", " << format;
    if (image.devicePixelRatio() != 1.0)
        *os << ", device pixel ratio " << image.devicePixelRatio();
    *os << ')';
}

inline void PrintTo(const QSize &size, std::ostream *os)
{
    *os << "QSize(" << size.width() << 'x' << size.height() << ')';
}

inline void PrintTo(const QSizeF &size, std::ostream *os)
{
    *os << "QSizeF(" << size.width() << 'x' << size.height() << ')';
}

inline void PrintTo(const QPoint &point, std::ostream *os)
{
    *os << "QPoint(" << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QPointF &point, std::ostream *os)
{
    *os << "QPointF(" << point.x() << ", " << point.y() << ')';
}

inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << 'x'
        << rect.height() << ')';
}

inline void PrintTo(const QRectF &rect, std::ostream *os)
{
    *os << "QRectF(" << rect.x() << ", " << rect.y() << ", " << rect.width() << 'x'
        << rect.height() << ')';
}

inline void PrintTo(const QUrl &url, std::ostream *os)
{
    *os << ::testing::PrintToString(url.toString().toStdString());
}
