/*
 * Drives platform::ViewController through navigation, modal presentation and window closing, and
 * checks the order of the life cycle calls that result. Each test hands one string list to its
 * screens, which append an entry per callback, so calls from different screens land in one
 * sequence. Clearing that list before a step limits the next exact comparison to that step. The
 * list is declared before the window, so it is destroyed after it and stays valid for callbacks
 * made during teardown.
 */
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/navigationcontroller.h"
#include "platform/viewcontroller.h"
#include "tests/support/sandbox.h"

using platform::NavigationController;
using platform::ViewController;
using platform::Window;

namespace {

// Records its life cycle calls into a shared log.
class Screen : public ViewController {
public:
    // The log is borrowed and must outlive the screen. The label reads m_name because name has
    // already been moved from.
    Screen(QString name, QStringList *log) : m_name(std::move(name)), m_log(log)
    {
        // Giving the layout this parent installs it, and adding the label makes it a child of the
        // screen, so neither needs a delete.
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(m_name));
    }
    void viewDidLoad() override { *m_log << m_name + ".load"; }
    void viewWillAppear(bool) override { *m_log << m_name + ".willAppear"; }
    void viewDidAppear(bool) override { *m_log << m_name + ".didAppear"; }
    void viewWillDisappear(bool) override { *m_log << m_name + ".willDisappear"; }
    void viewDidDisappear(bool) override { *m_log << m_name + ".didDisappear"; }

private:
    QString m_name;
    QStringList *m_log;
};

TEST(ViewControllerTest, NavigationStackDrivesTheLifeCycleOfTheTopScreen)
{
    QStringList log;
    Window window;
    auto *root = new Screen(QStringLiteral("A"), &log);
    auto *nav = new NavigationController(root);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    EXPECT_EQ(Window::keyWindow(), &window);
    EXPECT_EQ(log, (QStringList{"A.load", "A.willAppear", "A.didAppear"}));
    EXPECT_EQ(root->navigationController(), nav);

    log.clear();
    auto *second = new Screen(QStringLiteral("B"), &log);
    nav->pushViewController(second, false);
    EXPECT_EQ(nav->topViewController(), second);
    // The two transitions interleave: both "will" calls come before either "did" call. B loads
    // first, before A is told it will disappear.
    EXPECT_EQ(log, (QStringList{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear",
                                "B.didAppear"}));

    log.clear();
    EXPECT_EQ(nav->popViewControllerAnimated(false), second);
    // A was loaded at the start and only reappears, so no second "A.load" is expected.
    EXPECT_EQ(log, (QStringList{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    // The root is never popped.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST(ViewControllerTest, PresentationChainsAndDismissalUnwinds)
{
    QStringList log;
    Window window;
    auto *root = new Screen(QStringLiteral("root"), &log);
    window.setRootViewController(root);
    window.makeKeyAndVisible();

    auto *first = new Screen(QStringLiteral("first"), &log);
    bool completed = false;
    root->presentViewController(first, true, [&] { completed = true; });
    // Checked without running the event loop here, so the completion must have run by the time the
    // call returns, even with animation requested.
    EXPECT_TRUE(completed);
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_EQ(first->presentingViewController(), root);
    EXPECT_TRUE(first->isWindow());
    EXPECT_TRUE(first->isVisible());

    // A controller that already presents does not present a second one.
    auto *refused = new Screen(QStringLiteral("refused"), &log);
    root->presentViewController(refused, true);
    EXPECT_EQ(root->presentedViewController(), first);
    // The refused screen was not taken over, so the test still has to delete it.
    delete refused;

    auto *second = new Screen(QStringLiteral("second"), &log);
    first->presentViewController(second, true);
    EXPECT_EQ(first->presentedViewController(), second);

    log.clear();
    bool dismissedSignal = false;
    QObject::connect(first, &ViewController::dismissed, [&] { dismissedSignal = true; });
    root->dismissViewController(false);
    EXPECT_TRUE(dismissedSignal);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The chain unwinds from the top, and each screen finishes its will/did pair before the one
    // below starts.
    EXPECT_EQ(log, (QStringList{"second.willDisappear", "second.didDisappear",
                                "first.willDisappear", "first.didDisappear"}));
}

TEST(ViewControllerTest, ClosingAPresentedWindowDismissesIt)
{
    QStringList log;
    Window window;
    auto *root = new Screen(QStringLiteral("root"), &log);
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto *sheet = new Screen(QStringLiteral("sheet"), &log);
    root->presentViewController(sheet, false);
    sheet->close();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The log was not cleared here and still holds the appearance entries, hence a search instead
    // of an exact comparison.
    EXPECT_TRUE(log.contains(QStringLiteral("sheet.didDisappear")));
}

} // namespace
