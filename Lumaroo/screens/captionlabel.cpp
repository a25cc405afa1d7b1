#include "Lumaroo/screens/captionlabel.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

CaptionLabel::CaptionLabel(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
    setMargin(6);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    QFont font = this->font();
    font.setPointSizeF(12);
    setFont(font);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

QSize CaptionLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int chrome = 2 * margin() + 2 * frameWidth() + 2;
    const int width = std::min(metrics.horizontalAdvance(text()) + chrome, maximumWidth());
    const int height = heightForWidth(width);
    return QSize(width, height > 0 ? height : metrics.height() + chrome);
}

void CaptionLabel::paintEvent(QPaintEvent *event)
{
    if (text().isEmpty())
        return;
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 150));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QLabel::paintEvent(event);
}
