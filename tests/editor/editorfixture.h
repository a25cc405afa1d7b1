#pragma once

#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "Lumaroo/editor/editorscenes.h"
#include "Lumaroo/editor/editorsettings.h"
#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/editor/viewcontroller.h"
#include "Lumaroo/screens/previewvc.h"
#include "Lumaroo/services/ratingprompt.h"
#include "platform/defaults.h"
#include "platform/navigationcontroller.h"
#include "platform/processsetting.h"
#include "platform/storyboard.h"
#include "platform/widgetcenter.h"
#include "platform/windowplacement.h"
#include "shared/photostore.h"
#include "tests/support/sandbox.h"

// An editor as the app shows it: a window whose navigation stack starts with the first page,
// over a fresh store.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetCurrentPageIndexForTesting();
        resetRatingPromptForTesting();
        registerEditorScenes();
        registerPreviewScene();
    }

    void TearDown() override
    {
        quit();
        resetCurrentPageIndexForTesting();
        resetRatingPromptForTesting();
    }

    // Starts the editor as a process start would; `placed`: in a window sized and placed on
    // the screen as the app places its window the first time (440x820 where the screen has
    // room), not in a fixed 480x820.
    ViewController *launch(bool placed = false)
    {
        platform::ViewController *first =
            platform::Storyboard(QStringLiteral("Main"))
                .instantiateViewControllerWithIdentifier(QStringLiteral("ViewController"));
        navigation = new platform::NavigationController(first);
        window = std::make_unique<platform::Window>();
        if (placed)
            platform::manageWindowPlacement(window.get(), QSize(440, 820), QString());
        else
            window->resize(480, 820);
        window->setRootViewController(navigation);
        window->show();
        EXPECT_TRUE(testing_support::waitUntil([&] { return first->isAppeared(); }));
        return top();
    }

    // Ends the "process": the window goes, and so does every in-memory copy of a setting.
    void quit()
    {
        window.reset();
        navigation = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::ProcessIntegerSetting::forgetAllForTesting();
        resetCurrentPageIndexForTesting();
        resetRatingPromptForTesting();
    }

    ViewController *top() const
    {
        return navigation ? qobject_cast<ViewController *>(navigation->topViewController())
                          : nullptr;
    }

    static QImage solidImage(int w, int h, QColor color = QColor(40, 120, 200))
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    static QByteArray png(const QImage &image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    static qint64 storedInteger(const char *key)
    {
        auto store = platform::Defaults::openStandard();
        return store ? store->integer(QLatin1String(key)) : -1;
    }

    static quint64 reloads()
    {
        return platform::WidgetCenter::requestsWritten();
    }

    static QImage shownImage(const ViewController *page)
    {
        return page->currentImgView ? page->currentImgView->image() : QImage();
    }

    static bool sameImage(const QImage &a, const QImage &b)
    {
        return !a.isNull() && a.convertToFormat(QImage::Format_ARGB32) ==
                                  b.convertToFormat(QImage::Format_ARGB32);
    }

    testing_support::Sandbox sandbox;
    std::unique_ptr<platform::Window> window;
    platform::NavigationController *navigation = nullptr;
};

// A mouse drag across `widget` by dx pixels, as a person swipes with a mouse.
inline void dragAcross(QWidget *widget, int dx)
{
    const QPoint start(widget->width() / 2, 40);
    QTest::mousePress(widget, Qt::LeftButton, {}, start);
    QTest::mouseMove(widget, start + QPoint(dx / 2, 2));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, start + QPoint(dx, 4));
}
