/*
 * Decorates any widget with a background, a border and a drop shadow without subclassing it. A
 * Layer is a named child object of the widget. Its setters store a value, then either request a
 * repaint or refresh the shadow effect, and its event filter paints the background before the
 * widget's own content and the border after it. setLayerValue and layerValue reach most of the
 * same fields by property name, and applyLayerProperties walks a widget tree and feeds each layer
 * from the properties found on its widget.
 */
#include "Lumaroo/screens/layer.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <array>

namespace {
constexpr auto kLayerName = "lumaroo-layer";
constexpr std::array<const char *, 7> kLayerProperties = {
    "cornerRadius", "borderWidth", "borderColor", "shadowRadius",
    "shadowOpacity", "shadowOffset", "shadowColor"};

// An invalid or null value means an absent colour, with *ok true. A value that converts, such as
// the string "red", gives that colour. Anything else, including a string that names no colour,
// gives nullopt with *ok false, so callers must check *ok to tell clearing from failure.
std::optional<QColor> colorFrom(const QVariant &value, bool *ok)
{
    *ok = true;
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.canConvert<QColor>()) {
        const QColor color = value.value<QColor>();
        if (color.isValid())
            return color;
    }
    *ok = false;
    return std::nullopt;
}

QVariant colorVariant(const std::optional<QColor> &color)
{
    return color ? QVariant(*color) : QVariant();
}
} // namespace

Layer::Layer(QWidget *view) : QObject(view), m_view(view)
{
    // existing() finds the layer by this name. If it were changed later, of() would create a
    // second layer and both would filter the view's paint events.
    setObjectName(QLatin1String(kLayerName));
    view->installEventFilter(this);
}

Layer *Layer::of(QWidget *view)
{
    if (!view)
        return nullptr;
    if (Layer *layer = existing(view))
        return layer;
    return new Layer(view);
}

Layer *Layer::existing(const QWidget *view)
{
    // Direct children only: a recursive search could return the layer of a widget nested inside
    // this one.
    return view ? view->findChild<Layer *>(QLatin1String(kLayerName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

void Layer::setCornerRadius(double radius) { m_cornerRadius = radius; changed(); }
void Layer::setBorderWidth(double width) { m_borderWidth = width; changed(); }
void Layer::setBorderColor(const std::optional<QColor> &color) { m_borderColor = color; changed(); }
void Layer::setBackgroundColor(const std::optional<QColor> &color)
{
    m_backgroundColor = color;
    changed();
}
void Layer::setShadowRadius(double radius) { m_shadowRadius = radius; updateShadow(); }
void Layer::setShadowOpacity(float opacity) { m_shadowOpacity = opacity; updateShadow(); }
void Layer::setShadowOffset(const QSizeF &offset) { m_shadowOffset = offset; updateShadow(); }
void Layer::setShadowColor(const std::optional<QColor> &color) { m_shadowColor = color; updateShadow(); }
void Layer::setMasksToBounds(bool masks) { m_masksToBounds = masks; changed(); }

// Background and border are read afresh at each paint, so a repaint request is enough. The shadow
// setters call updateShadow() instead, because the effect object holds its own copy of their
// values.
void Layer::changed() { m_view->update(); }

void Layer::updateShadow()
{
    // A drop shadow effect only while one would be visible: effects cost a render pass.
    const bool visible = m_shadowColor && m_shadowOpacity > 0;
    auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(m_view->graphicsEffect());
    if (!visible) {
        // The widget owns its effect, so setting null also deletes it.
        if (effect)
            m_view->setGraphicsEffect(nullptr);
        return;
    }
    // An existing shadow effect is updated in place. Otherwise the widget takes ownership of a new
    // one, which replaces and deletes an effect of any other kind.
    if (!effect) {
        effect = new QGraphicsDropShadowEffect;
        m_view->setGraphicsEffect(effect);
    }
    QColor color = *m_shadowColor;
    // Opacity scales the colour's own alpha: a half-transparent colour at opacity 0.5 ends at
    // 0.25. An opacity above 1 counts as 1.
    color.setAlphaF(color.alphaF() * std::clamp(m_shadowOpacity, 0.0f, 1.0f));
    effect->setColor(color);
    effect->setBlurRadius(m_shadowRadius * 2);
    effect->setOffset(m_shadowOffset.width(), m_shadowOffset.height());
}

bool Layer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || event->type() != QEvent::Paint)
        return QObject::eventFilter(watched, event);
    const bool drawsBorder = m_borderWidth > 0 && m_borderColor;
    // False passes the event on, so the view paints as if it had no layer.
    if (!m_backgroundColor && !drawsBorder)
        return false;
    const QRectF bounds = QRectF(m_view->rect());
    // The block ends this painter before the view paints, since a widget can have only one active
    // painter at a time.
    if (m_backgroundColor) {
        QPainter painter(m_view);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_backgroundColor);
        painter.drawRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    }
    if (!drawsBorder)
        return false;
    // The border goes over the content: let the view paint first.
    static_cast<QObject *>(m_view)->event(event);
    // Calling event() directly bypasses event filters, so the view has painted by now without this
    // filter being entered again.
    QPainter painter(m_view);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(*m_borderColor, m_borderWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half the width is taken off each side. With width 4 and
    // radius 10 the path sits 2 inside with radius 8, and the stroke's outer edge meets the bounds
    // at radius 10. A radius smaller than the inset becomes 0.
    const double inset = m_borderWidth / 2;
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset),
                            std::max(0.0, m_cornerRadius - inset), std::max(0.0, m_cornerRadius - inset));
    // The view has already handled this event; returning false would paint it again over the
    // border.
    return true;
}

bool setLayerValue(QWidget *view, const char *name, const QVariant &value)
{
    if (!view)
        return false;
    const QByteArray key(name);
    Layer *layer = Layer::of(view);
    bool ok = true;
    if (key == "cornerRadius" || key == "borderWidth" || key == "shadowRadius" ||
        key == "shadowOpacity") {
        // A value that is not a number is refused before any setter runs, so the old setting
        // stays.
        const double number = value.toDouble(&ok);
        if (!ok)
            return false;
        if (key == "cornerRadius")
            layer->setCornerRadius(number);
        else if (key == "borderWidth")
            layer->setBorderWidth(number);
        else if (key == "shadowRadius")
            layer->setShadowRadius(number);
        else
            layer->setShadowOpacity(static_cast<float>(number));
        return true;
    }
    if (key == "borderColor" || key == "shadowColor") {
        const auto color = colorFrom(value, &ok);
        if (!ok)
            return false;
        if (key == "borderColor")
            layer->setBorderColor(color);
        else
            layer->setShadowColor(color);
        return true;
    }
    if (key == "shadowOffset") {
        if (!value.canConvert<QSizeF>())
            return false;
        layer->setShadowOffset(value.toSizeF());
        return true;
    }
    return false;
}

QVariant layerValue(QWidget *view, const char *name)
{
    if (!view)
        return {};
    const QByteArray key(name);
    // Reading also creates the layer, so an untouched view reports the defaults, such as 3 for
    // "shadowRadius".
    const Layer *layer = Layer::of(view);
    if (key == "cornerRadius")
        return layer->cornerRadius();
    if (key == "borderWidth")
        return layer->borderWidth();
    if (key == "borderColor")
        return colorVariant(layer->borderColor());
    if (key == "shadowRadius")
        return layer->shadowRadius();
    if (key == "shadowOpacity")
        return layer->shadowOpacity();
    if (key == "shadowOffset")
        return layer->shadowOffset();
    if (key == "shadowColor")
        return colorVariant(layer->shadowColor());
    return {};
}

void applyLayerProperties(QWidget *root)
{
    if (!root)
        return;
    // findChildren() returns descendants only, so the root is added by hand.
    QList<QWidget *> views = root->findChildren<QWidget *>();
    views.prepend(root);
    for (QWidget *view : views) {
        for (const char *name : kLayerProperties) {
            // A property that was never set reads as invalid and is skipped, which leaves the
            // layer's default in place.
            const QVariant value = view->property(name);
            if (value.isValid())
                setLayerValue(view, name, value);
        }
        // Interface files may also give the view a layer background and clipping.
        const QVariant background = view->property("backgroundColor");
        if (background.isValid() && background.canConvert<QColor>())
            Layer::of(view)->setBackgroundColor(background.value<QColor>());
        const QVariant masks = view->property("masksToBounds");
        if (masks.isValid())
            Layer::of(view)->setMasksToBounds(masks.toBool());
    }
}
