// Draws the ten position icons into the current folder:
//   g++ -std=c++20 -fPIC drawicons.cpp $(pkg-config --cflags --libs Qt6Gui) -o drawicons
//   (cd .. && QT_QPA_PLATFORM=offscreen tools/drawicons)
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSize = 96; // drawn at 2x; shown at 48 points

enum class Corner { BottomLeft, TopLeft, TopRight, BottomRight, Random };

void drawIcon(const QString &name, Corner corner, bool selected)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(161, 167, 183);
    const QColor pink(255, 124, 161);
    const QRectF frame(10, 10, kSize - 20, kSize - 20);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(pink);
        p.drawRoundedRect(frame, 16, 16);
    } else {
        p.setPen(QPen(grey, 5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame.adjusted(2.5, 2.5, -2.5, -2.5), 14, 14);
    }
    const QColor mark = selected ? QColor(Qt::white) : grey;
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    const double w = 34, h = 12, inset = 20;
    auto bar = [&](bool left, bool top) {
        const double x = left ? inset : kSize - inset - w;
        const double y = top ? inset : kSize - inset - h;
        p.drawRoundedRect(QRectF(x, y, w, h), 5, 5);
    };
    switch (corner) {
    case Corner::BottomLeft: bar(true, false); break;
    case Corner::TopLeft: bar(true, true); break;
    case Corner::TopRight: bar(false, true); break;
    case Corner::BottomRight: bar(false, false); break;
    case Corner::Random: {
        // Four small marks, one in each corner, and two arrows chasing each other.
        for (double x : {inset, kSize - inset - 12.0})
            for (double y : {inset, kSize - inset - 12.0})
                p.drawEllipse(QRectF(x, y, 12, 12));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(mark, 5, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(34, 34, 28, 28);
        p.drawArc(ring, 30 * 16, 120 * 16);
        p.drawArc(ring, 210 * 16, 120 * 16);
        break;
    }
    }
    p.end();
    image.save(name + QStringLiteral(".png"));
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const struct { const char *normal; const char *selected; Corner corner; } icons[] = {
        {"icnBottomLeft", "icnBottomLeftSelected", Corner::BottomLeft},
        {"icnTopLeft", "icnTopLeftSelected", Corner::TopLeft},
        // The asset name of the normal top-right icon is spelled this way on purpose.
        {"icnTopRIght", "icnTopRightSelected", Corner::TopRight},
        {"icnBottomRight", "icnBottomRightSelected", Corner::BottomRight},
        {"icnRandom", "icnRandomSelected", Corner::Random},
    };
    for (const auto &icon : icons) {
        drawIcon(QString::fromLatin1(icon.normal), icon.corner, false);
        drawIcon(QString::fromLatin1(icon.selected), icon.corner, true);
    }
    return 0;
}
