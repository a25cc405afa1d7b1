/*
 * Builds the instructions screen and fills its label from one table of text pieces. The
 * constructor sets up the form and leaves the label with an empty but non-null text, which
 * viewDidLoad needs when it appends the pieces. registerPreviewScene hands the storyboard a
 * factory, and instantiatePreviewVC asks for the scene by the same two names and then sets the
 * presentation styles.
 */
#include "Lumaroo/screens/previewvc.h"

#include <array>

#include "Lumaroo/screens/buttonstyle.h"
#include "Lumaroo/screens/layer.h"
#include "ui_previewvc.h"
#include "platform/storyboard.h"

namespace {
// The size must match the list: with fewer strings the array would end in null pointers, which
// both loops below would visit.
constexpr std::array<const char *, 17> kPieces = {
    "Customize your widget in four steps:\n",
    "1. Select an image from your photos.\n",
    "2. Crop your image.\n",
    "3. Add a text overlay to your widget.\n",
    "4. Choose the text overlay position: \n",
    "\t-Bottom Left.\n",
    "\t-Bottom Right.\n",
    "\t-Top Left.\n",
    "\t-Top Right.\n",
    "\t-Dynamically Changing (10min).\n\n",
    "Add widget to home screen:\n",
    "1. Long press on the home screen.\n",
    "2. Tap the plus icon in the top left corner.\n",
    "3. Select the widget size.\n\n",
    "Add and Remove multiple photos\n",
    " - The widget selects a random photo every 10min.\n",
    " - Add as many as you want.\n",
};
} // namespace

QString instructionsText()
{
    QString text;
    for (const char *piece : kPieces)
        text += QString::fromUtf8(piece);
    return text;
}

void composeInstructions(QLabel *label)
{
    if (!label)
        return;
    for (const char *piece : kPieces) {
        // Read afresh for each piece, so each step adds to what the label holds by then. While the
        // text is null nothing is set, so it stays null through the whole loop.
        const QString current = label->text();
        if (current.isNull())
            continue;
        label->setText(current + QString::fromUtf8(piece));
    }
}

PreviewVC::PreviewVC(QWidget *parent) : platform::ViewController(parent), m_ui(new Ui::PreviewScene)
{
    m_ui->setupUi(this);
    applyLayerProperties(this);
    lblInstructions = m_ui->lblInstructions;
    // The label starts with an empty text (not none), so the pieces are appended to it. A
    // label holding no text takes "" as no change, hence the detour through another text.
    if (lblInstructions->text().isNull()) {
        lblInstructions->setText(QStringLiteral(" "));
        lblInstructions->setText(QStringLiteral(""));
    }
    connect(m_ui->btnClose, &QPushButton::clicked, this, &PreviewVC::btnCLoseClick);
    m_ui->btnClose->setStyleSheet(buttonStyleSheet(ButtonRole::Plain, palette()));
    // The card in the desktop's colours (white in a light palette, as designed).
    if (palette().color(QPalette::Window).lightness() < 128)
        if (Layer *card = Layer::existing(m_ui->cardView))
            card->setBackgroundColor(palette().color(QPalette::Base));
    // One card: the text lies on it, not on a grey panel of its own.
    m_ui->instructionsScroll->viewport()->setAutoFillBackground(false);
    m_ui->instructionsContent->setAutoFillBackground(false);
    m_ui->instructionsContent->setStyleSheet(QStringLiteral("#instructionsContent { background: transparent; }"));
}

PreviewVC::~PreviewVC()
{
    // Frees only the form's set of pointers; the widgets are children of this view and go with it.
    delete m_ui;
}

void PreviewVC::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
    // This appends and does not replace, so a second viewDidLoad would show the instructions
    // twice.
    composeInstructions(lblInstructions);
}

void PreviewVC::btnCLoseClick()
{
    dismissViewController(true);
}

PreviewVC *instantiatePreviewVC()
{
    platform::ViewController *scene =
        platform::Storyboard(QStringLiteral("Main")).instantiateViewControllerWithIdentifier(
            QStringLiteral("PreviewVC"));
    auto *preview = qobject_cast<PreviewVC *>(scene);
    // The cast gives null both for no scene and for a controller of another class. The latter is
    // deleted here because the caller, who gets null, could not free it.
    if (!preview) {
        delete scene;
        return nullptr;
    }
    preview->setModalPresentationStyle(PreviewVC::OverCurrentContext);
    preview->setModalTransitionStyle(PreviewVC::CrossDissolve);
    return preview;
}

void registerPreviewScene()
{
    platform::Storyboard::registerScene(QStringLiteral("Main"), QStringLiteral("PreviewVC"),
                                        [] { return new PreviewVC; });
}
