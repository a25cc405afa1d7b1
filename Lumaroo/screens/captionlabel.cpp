#include "Lumaroo/screens/captionlabel.h"

#include <QPainter>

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
