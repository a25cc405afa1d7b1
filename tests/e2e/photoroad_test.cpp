// The road of one photo: picked and saved by the editor (the `lumaroo import` process runs the
// editor page's own save path), shown by a running `lumaroo-widget` after its reload request.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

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

// The centre square of the wide photo below has four quadrants of their own colours, and the
// bands beside it are magenta: any other crop, a squeeze or a mirror shows in the corners.
const QColor kQuadrants[2][2] = {{QColor(220, 40, 40), QColor(40, 180, 60)},
                                 {QColor(40, 80, 220), QColor(240, 210, 40)}};

QString writePhoto(const Sandbox &sandbox)
{
    // A wide photo: the editor crops the centre square and stores it 500 pixels high.
    QImage photo(1200, 800, QImage::Format_RGB32);
    photo.fill(QColor(230, 0, 230));
    QPainter painter(&photo);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            painter.fillRect(200 + col * 400, row * 400, 400, 400, kQuadrants[row][col]);
    painter.end();
    const QString path = sandbox.path(QStringLiteral("beach.jpg"));
    photo.save(path, "JPEG", 92);
    return path;
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 &&
           std::abs(a.blue() - b.blue()) < 30;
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

    // The stored photo is the centre square: each quadrant's colour up to 8 pixels from its
    // edges, so a crop moved or scaled by more than that fails.
    const QImage stored = QImage::fromData(readSlotImage(0).value_or(QByteArray()));
    ASSERT_EQ(stored.size(), QSize(500, 500));
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col)
            for (const QPoint at : {QPoint(8, 8), QPoint(241, 8), QPoint(8, 241), QPoint(241, 241),
                                    QPoint(125, 125)}) {
                const QPoint p(col * 250 + at.x(), row * 250 + at.y());
                EXPECT_TRUE(near(stored.pixelColor(p), kQuadrants[row][col]))
                    << "at " << p.x() << "," << p.y() << ": "
                    << stored.pixelColor(p).name().toStdString();
            }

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
