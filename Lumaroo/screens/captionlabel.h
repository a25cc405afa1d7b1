#pragma once

#include <QLabel>

// A preview caption: white text in a dark rounded box, as the widget draws it. Draws
// nothing while its text is empty, so empty corners stay clear.
class CaptionLabel : public QLabel {
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget *parent = nullptr);

    // As wide as the text on one line, up to the maximum width; taller when it must wrap.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
