#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QWidget>

// A view that draws a linear two-colour gradient over its bounds (over its layer's
// background colour). Its gradient state starts empty, so nothing is drawn until one of the
// three properties is set; every set stores the value and applies the gradient again.
// Main thread only.
class GradientView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor firstColor READ firstColor WRITE setFirstColor)
    Q_PROPERTY(QColor secondColor READ secondColor WRITE setSecondColor)
    Q_PROPERTY(bool isHorizontal READ isHorizontal WRITE setIsHorizontal)
public:
    explicit GradientView(QWidget *parent = nullptr);

    QColor firstColor() const { return m_firstColor; }
    void setFirstColor(const QColor &color);
    QColor secondColor() const { return m_secondColor; }
    void setSecondColor(const QColor &color);
    bool isHorizontal() const { return m_isHorizontal; }
    void setIsHorizontal(bool horizontal);

    // The applied gradient, in unit coordinates of the bounds (origin top left). Empty colours
    // until the gradient was first applied.
    QList<QColor> gradientColors() const { return m_colors; }
    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }

    // The background colour drawn under the gradient (the layer's); clear by default.
    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyGradient();

    QColor m_firstColor{Qt::transparent};
    QColor m_secondColor{Qt::transparent};
    bool m_isHorizontal = true;
    QList<QColor> m_colors;
    QPointF m_startPoint{0.5, 0};
    QPointF m_endPoint{0.5, 1};
};
