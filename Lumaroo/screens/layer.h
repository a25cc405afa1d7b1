#pragma once

#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QVariant>

#include <optional>

class QWidget;

// The backing layer of a view: background, corners, border and shadow, drawn around the
// view's own content. A view gets its layer on first use; the layer is a child of the view
// and lives as long as it. Main thread only.
class Layer : public QObject {
    Q_OBJECT
public:
    // The view's layer, created on first use. Never null for a non-null view.
    static Layer *of(QWidget *view);
    // The view's layer if it has one, else null.
    static Layer *existing(const QWidget *view);

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    // Absent: no border colour (nothing drawn).
    std::optional<QColor> borderColor() const { return m_borderColor; }
    void setBorderColor(const std::optional<QColor> &color);
    std::optional<QColor> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const std::optional<QColor> &color);
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);
    float shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(float opacity);
    QSizeF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QSizeF &offset);
    std::optional<QColor> shadowColor() const { return m_shadowColor; }
    void setShadowColor(const std::optional<QColor> &color);
    // Whether content is clipped to the rounded bounds; cornerRadius leaves it alone.
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Layer(QWidget *view);
    void changed();
    void updateShadow();

    QWidget *m_view;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
    // Defaults as a fresh layer has them: black border and shadow colours, no shadow shown.
    std::optional<QColor> m_borderColor = QColor(Qt::black);
    std::optional<QColor> m_backgroundColor;
    double m_shadowRadius = 3;
    float m_shadowOpacity = 0;
    QSizeF m_shadowOffset{0, -3};
    std::optional<QColor> m_shadowColor = QColor(Qt::black);
    bool m_masksToBounds = false;
};

// The seven layer properties of every view, by the names interface files use:
// "cornerRadius", "borderWidth", "borderColor", "shadowRadius", "shadowOpacity",
// "shadowOffset", "shadowColor". Colours read as an invalid QVariant when absent; writing an
// invalid QVariant clears the colour. Returns false for another name or an unusable value.
bool setLayerValue(QWidget *view, const char *name, const QVariant &value);
QVariant layerValue(QWidget *view, const char *name);

// Interface files set the layer properties as dynamic properties of the same names; this
// hands each one found on `root` or its descendants to the view's layer. Run after setupUi.
void applyLayerProperties(QWidget *root);
