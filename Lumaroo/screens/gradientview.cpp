/*
 * Paints a two-colour gradient whose direction is kept in unit coordinates. Each gradient setter
 * goes through applyGradient(), which refreshes the colours and end points and asks for a repaint;
 * paintEvent() scales them to the current bounds, so a resize needs no new gradient state. The
 * background colour and corner radius live in the view's layer instead.
 */
#include "Lumaroo/screens/gradientview.h"

#include <QLinearGradient>
#include <QPainter>

#include "Lumaroo/screens/layer.h"

GradientView::GradientView(QWidget *parent) : QWidget(parent) {}

void GradientView::setFirstColor(const QColor &color)
{
    // An invalid colour counts as clear, so the gradient gets only valid ones.
    m_firstColor = color.isValid() ? color : QColor(Qt::transparent);
    applyGradient();
}

void GradientView::setSecondColor(const QColor &color)
{
    m_secondColor = color.isValid() ? color : QColor(Qt::transparent);
    applyGradient();
}

void GradientView::setIsHorizontal(bool horizontal)
{
    m_isHorizontal = horizontal;
    applyGradient();
}

void GradientView::applyGradient()
{
    // Both colours are applied even if only one was set; the other is still transparent, which
    // gives a fade to clear.
    m_colors = {m_firstColor, m_secondColor};
    if (m_isHorizontal) {
        m_startPoint = QPointF(0, 0.5);
        m_endPoint = QPointF(1, 0.5);
    } else {
        m_startPoint = QPointF(0.5, 0);
        m_endPoint = QPointF(0.5, 1);
    }
    update();
}

void GradientView::setBackgroundColor(const QColor &color)
{
    Layer::of(this)->setBackgroundColor(color);
}

QColor GradientView::backgroundColor() const
{
    const Layer *layer = Layer::existing(this);
    // A view without a layer, or a layer without a colour, reads as transparent.
    return layer && layer->backgroundColor() ? *layer->backgroundColor() : QColor(Qt::transparent);
}

void GradientView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // The list is empty until the first applyGradient(), and then holds two colours.
    if (m_colors.size() != 2)
        return;
    const QRectF bounds = QRectF(rect());
    // In a view of 200 x 100 a horizontal gradient runs from (0, 50) to (200, 50), a vertical one
    // from (100, 0) to (100, 100).
    QLinearGradient gradient(bounds.left() + m_startPoint.x() * bounds.width(),
                             bounds.top() + m_startPoint.y() * bounds.height(),
                             bounds.left() + m_endPoint.x() * bounds.width(),
                             bounds.top() + m_endPoint.y() * bounds.height());
    gradient.setColorAt(0, m_colors[0]);
    gradient.setColorAt(1, m_colors[1]);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    const Layer *layer = Layer::existing(this);
    // Without a layer the radius is 0, which draws square corners.
    const double radius = layer ? layer->cornerRadius() : 0;
    painter.drawRoundedRect(bounds, radius, radius);
}
