#pragma once

#include <QLabel>
#include <QSizeF>

#include <memory>

class CaptionLayoutCache;

// A preview caption drawn as the widget draws it at the same size: the same font, box and
// padding, line feeds kept, wrapped within the same width and cut with an ellipsis where the
// widget would cut it. Draws nothing while its text is empty, so empty corners stay clear.
class CaptionLabel : public QLabel {
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget *parent = nullptr);
    ~CaptionLabel() override;

    // The largest box the widget gives its caption at this preview's size (padding
    // included); until set, the label's maximum width and no height limit.
    void setCaptionArea(QSizeF area);
    QSizeF captionArea() const;
    // The preview drawn smaller or larger than the widget: the caption is laid out at the
    // widget's size (in the caption area given) and drawn scaled, so it wraps and cuts
    // where the widget's does.
    void setScale(qreal scale);
    qreal scale() const { return m_scale; }

    // The caption box's size: as wide as the longest line, as high as its lines.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF m_area;
    qreal m_scale = 1.0;
    std::unique_ptr<CaptionLayoutCache> m_cache;
};
