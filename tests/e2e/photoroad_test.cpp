// The road of one photo: picked and saved by the editor (the `lumaroo import` process runs the
// editor page's own save path), shown by a running `lumaroo-widget` after its reload request.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include "shared/photostore.h"
#include "tests/support/sandbox.h"

using testing_support::Sandbox;
using testing_support::waitUntil;

namespace {

// The widget host with its timelines on stdout, one JSON object per line.
class WidgetHost {
public:
    WidgetHost()
    {
        m_process.setProgram(QStringLiteral(LUMAROO_WIDGET_PATH));
        m_process.setArguments({QStringLiteral("--family"), QStringLiteral("medium"),
                                QStringLiteral("--print-timelines")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    ~WidgetHost()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool started() { return m_process.waitForStarted(10000); }

    // Waits for a timeline that `matches`; every timeline seen so far counts.
    std::optional<QJsonObject> waitForTimeline(const std::function<bool(const QJsonObject &)> &matches,
                                               int timeoutMs = 20000)
    {
        std::optional<QJsonObject> found;
        waitUntil(
            [&] {
                read();
                for (const QJsonObject &t : m_timelines)
                    if (matches(t)) {
                        found = t;
                        return true;
                    }
                return m_process.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }

    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype newline;
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                m_timelines << doc.object();
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_timelines;
};

bool everyEntry(const QJsonObject &timeline, const std::function<bool(const QJsonObject &)> &test)
{
    const QJsonArray entries = timeline.value(QStringLiteral("entries")).toArray();
    if (entries.size() != 6)
        return false;
    for (const QJsonValue &e : entries)
        if (!test(e.toObject()))
            return false;
    return true;
}

QString writePhoto(const Sandbox &sandbox)
{
    // A wide photo: the editor crops the centre square and stores it 500 pixels high.
    QImage photo(1200, 800, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    QPainter(&photo).fillRect(400, 200, 400, 400, QColor(250, 200, 40));
    const QString path = sandbox.path(QStringLiteral("beach.jpg"));
    photo.save(path, "JPEG", 92);
    return path;
}

int runEditorImport(const QStringList &args)
{
    QProcess editor;
    editor.start(QStringLiteral(LUMAROO_EDITOR_PATH), QStringList{QStringLiteral("import")} + args);
    if (!editor.waitForFinished(60000))
        return -1;
    return editor.exitCode();
}

TEST(PhotoRoadTest, APhotoSavedInTheEditorReachesTheRunningWidget)
{
    Sandbox sandbox;
    WidgetHost widget;
    ASSERT_TRUE(widget.started());
    // First timeline: nothing stored, no caption anywhere.
    ASSERT_TRUE(widget.waitForTimeline([](const QJsonObject &t) {
        return t.value(QStringLiteral("reason")) == QLatin1String("start") &&
               everyEntry(t, [](const QJsonObject &e) { return e.value("text").toString().isEmpty(); });
    })) << widget.errors().toStdString();

    ASSERT_EQ(runEditorImport({writePhoto(sandbox), QStringLiteral("--caption"),
                               QStringLiteral("At the beach"), QStringLiteral("--position"),
                               QStringLiteral("UL")}),
              0);
    EXPECT_EQ(countSlots(), 1);

    // The reload request of kind "LumarooGroup" brings a timeline of the new photo.
    const auto shown = widget.waitForTimeline([](const QJsonObject &t) {
        return t.value(QStringLiteral("reason")) == QLatin1String("reload") &&
               everyEntry(t, [](const QJsonObject &e) {
                   return e.value("text") == QLatin1String("At the beach") &&
                          e.value("alignment") == QLatin1String("topLeading");
               });
    });
    ASSERT_TRUE(shown) << widget.errors().toStdString();
    const QJsonObject image =
        shown->value("entries").toArray().first().toObject().value("image").toObject();
    EXPECT_EQ(image.value("width").toInt(), 500);
    EXPECT_EQ(image.value("height").toInt(), 500);
}

TEST(PhotoRoadTest, AChangeMadeWhileTheWidgetIsNotRunningShowsWhenItStarts)
{
    Sandbox sandbox;
    ASSERT_EQ(runEditorImport({writePhoto(sandbox), QStringLiteral("--caption"),
                               QStringLiteral("While you were away")}),
              0);

    WidgetHost widget;
    ASSERT_TRUE(widget.started());
    EXPECT_TRUE(widget.waitForTimeline([](const QJsonObject &t) {
        return t.value(QStringLiteral("reason")) == QLatin1String("start") &&
               everyEntry(t, [](const QJsonObject &e) {
                   return e.value("text") == QLatin1String("While you were away") &&
                          e.value("alignment") == QLatin1String("bottomTrailing");
               });
    })) << widget.errors().toStdString();
}

TEST(PhotoRoadTest, AFileThatIsNotAPhotoChangesNothing)
{
    Sandbox sandbox;
    const QString fake = sandbox.path(QStringLiteral("not-a-photo.jpg"));
    QFile file(fake);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is text, not a JPEG");
    file.close();
    EXPECT_EQ(runEditorImport({writePhoto(sandbox), fake}), 1);
    // Every photo is read before anything is stored.
    EXPECT_EQ(countSlots(), 0);
    EXPECT_EQ(runEditorImport({QStringLiteral("--position"), QStringLiteral("XX"), fake}), 2);
}

} // namespace
