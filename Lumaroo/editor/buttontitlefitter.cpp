/*
 * Shrinks a button's font until its title fits the width. A TitleFitter, owned by the button,
 * filters its events and runs fit() once at the start and again on resize, polish and dynamic
 * property changes. Each run measures from the original point size, so the title grows back when
 * there is room.
 */
#include "Lumaroo/editor/buttontitlefitter.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {
class TitleFitter : public QObject {
public:
    TitleFitter(QPushButton *button, double minimumScale)
        : QObject(button), m_button(button), m_scale(minimumScale),
          m_pointSize(button->font().pointSizeF())
    {
        button->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Changing the font inside fit() can send the button further events; m_fitting keeps them
        // from starting fit() again.
        if (watched == m_button && !m_fitting &&
            (event->type() == QEvent::Resize || event->type() == QEvent::DynamicPropertyChange ||
             event->type() == QEvent::Polish))
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        // pointSizeF() is -1 for a font sized in pixels; such a button keeps its font.
        if (m_pointSize <= 0)
            return;
        m_fitting = true;
        QStyleOptionButton option;
        option.initFrom(m_button);
        const int chrome = m_button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, m_button) * 2 +
                           (m_button->icon().isNull() ? 0 : m_button->iconSize().width() + 4) + 8;
        const double room = m_button->width() - chrome;
        QFont font = m_button->font();
        font.setPointSizeF(m_pointSize);
        const double needed = QFontMetricsF(font).horizontalAdvance(m_button->text());
        double size = m_pointSize;
        // At 12 points and a scale of 0.5, a title needing 200 in a room of 150 gets 12 * 150 /
        // 200 = 9 points; in a room of 80 it would get 4.8, so the minimum of 6 holds.
        if (needed > room && needed > 0 && room > 0)
            size = std::max(m_pointSize * m_scale, m_pointSize * room / needed);
        if (!qFuzzyCompare(font.pointSizeF(), size) || !qFuzzyCompare(m_button->font().pointSizeF(), size)) {
            font.setPointSizeF(size);
            m_button->setFont(font);
        }
        m_fitting = false;
    }

    QPushButton *m_button;
    double m_scale;
    double m_pointSize;
    bool m_fitting = false;
};
} // namespace

void fitButtonTitle(QPushButton *button, double minimumScale)
{
    // The button deletes the fitter as its parent. Call this once per button: a second fitter
    // would take an already shrunk font as the original.
    if (button)
        new TitleFitter(button, minimumScale);
}
