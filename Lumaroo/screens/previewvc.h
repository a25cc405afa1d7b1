#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include "platform/viewcontroller.h"

namespace Ui {
class PreviewScene;
}

// The instructions screen: one fixed text and a close button. Made by the "Main"/"PreviewVC"
// scene; presented over the editor. Main thread only.
class PreviewVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit PreviewVC(QWidget *parent = nullptr);
    ~PreviewVC() override;

    void viewDidLoad() override;

    // Outlet: the label that shows the whole text.
    QPointer<QLabel> lblInstructions;

    // How the preview is presented: over the page it was opened from, fading in. Fixed
    // numbers, which the tests check.
    enum ModalPresentationStyle { OverCurrentContext = 6 };
    enum ModalTransitionStyle { CrossDissolve = 2 };
    void setModalPresentationStyle(int style) { m_presentationStyle = style; }
    int modalPresentationStyle() const { return m_presentationStyle; }
    void setModalTransitionStyle(int style) { m_transitionStyle = style; }
    int modalTransitionStyle() const { return m_transitionStyle; }

public slots:
    void btnCLoseClick();

private:
    Ui::PreviewScene *m_ui;
    int m_presentationStyle = 0;
    int m_transitionStyle = 0;
};

// The 17 pieces of the instructions text joined (502 characters, 19 line breaks).
QString instructionsText();

// Appends the pieces one by one to the label's text; a label without text (a null text, as
// opposed to an empty one) is left as it is.
void composeInstructions(QLabel *label);

// A new PreviewVC from the "Main" storyboard, set to present over the current context with a
// cross-dissolve; null when the scene is not registered. The caller owns it.
PreviewVC *instantiatePreviewVC();

// Registers the "Main"/"PreviewVC" scene (idempotent). Call before the first instantiation.
void registerPreviewScene();
