#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

// Views that interface files name so they can be styled through the layer properties of
// every view (layer.h). They add nothing of their own.
class DesignableView : public QWidget {
    Q_OBJECT
public:
    explicit DesignableView(QWidget *parent = nullptr) : QWidget(parent) {}
};

class DesignableButton : public QPushButton {
    Q_OBJECT
public:
    explicit DesignableButton(QWidget *parent = nullptr) : QPushButton(parent) {}
};

class DesignableLabel : public QLabel {
    Q_OBJECT
public:
    explicit DesignableLabel(QWidget *parent = nullptr) : QLabel(parent) {}
};
