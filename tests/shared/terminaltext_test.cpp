// The import's progress line: what it shows of a long quoted name is still that name's
// start and end, with its quoting, never a tail that reads as another name.
#include <gtest/gtest.h>

#include "shared/terminaltext.h"

TEST(ProgressLine, ALongNameIsCutInTheMiddleKeepingItsQuotesAndEnd)
{
    const QString quoted = quotedFileName(QByteArray("/photos/") + QByteArray(200, 'a') + "\nx.jpg");
    ASSERT_TRUE(quoted.startsWith(QLatin1String("$'")));
    struct Case {
        int columns;
        QString name;
    };
    const Case cases[] = {{80, quoted}, {40, quoted}, {21, quoted}, {200, quoted}, {80, QStringLiteral("'short.jpg'")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns);
        const QString line = progressLine(3, 10, c.name, c.columns);
        EXPECT_LT(line.size(), c.columns);
        const QString shown = line.mid(line.indexOf(QLatin1String("3/10 ")) + 5);
        if (shown == c.name)
            continue; // it fits
        // Cut in the middle: the start (the quoting) and the end, with "…" between.
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 0) << shown.toStdString();
        EXPECT_TRUE(c.name.startsWith(shown.left(cut))) << shown.toStdString();
        EXPECT_TRUE(c.name.endsWith(shown.mid(cut + 1))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.name.left(2))) << shown.toStdString();
        if (shown.size() >= 12) { // room for the file's own name at the end
            EXPECT_TRUE(shown.endsWith(QLatin1String(".jpg'"))) << shown.toStdString();
        }
    }
    // A pair of UTF-16 units is never split by the cut.
    const QString emoji = QStringLiteral("'") + QString::fromUcs4(U"\U0001F600").repeated(100) + QStringLiteral("'");
    for (int columns = 21; columns < 60; ++columns) {
        const QString line = progressLine(1, 2, emoji, columns);
        for (qsizetype i = 0; i < line.size(); ++i) {
            EXPECT_FALSE(line[i].isHighSurrogate() && (i + 1 == line.size() || !line[i + 1].isLowSurrogate()))
                << columns;
            EXPECT_FALSE(line[i].isLowSurrogate() && (i == 0 || !line[i - 1].isHighSurrogate())) << columns;
        }
    }
}
