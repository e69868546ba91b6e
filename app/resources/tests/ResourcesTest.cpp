/*
 * Checks the lookups by name against the resources built into the program: known pictures, unknown
 * names, and colours under a light and a dark palette. The last test reads the program's own
 * sources and looks up the names it finds there, so a misspelt name fails here and not as a blank
 * picture at run time.
 */
#include <app/resources/RZResources.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(Resources, PicturesAreFoundByNameWithTheirDoubleSizeTwin)
{
    const QPixmap overlay = RZImageNamed(QStringLiteral("imageOverlay"));
    ASSERT_FALSE(overlay.isNull());
    EXPECT_EQ(overlay.size(), QSize(160, 136)); // the offscreen screen has ratio 1
    EXPECT_TRUE(RZHasImageNamed(QStringLiteral("detailView-imageFrame")));
    EXPECT_TRUE(RZHasImageNamed(QStringLiteral("quorvane")));
    const QStringList names = RZImageNames();
    EXPECT_TRUE(names.contains(QStringLiteral("imageOverlay")));
    EXPECT_FALSE(names.contains(QStringLiteral("imageOverlay@2x")));
}

TEST(Resources, UnknownNamesGiveNothing)
{
    EXPECT_TRUE(RZImageNamed(QStringLiteral("noSuchPicture")).isNull());
    EXPECT_TRUE(RZImageNamed(QString()).isNull());
    EXPECT_FALSE(RZNamedColor(QStringLiteral("noSuchColour")).isValid());
}

TEST(Resources, NamedColoursFollowThePalette)
{
    QPalette light;
    // Only the window colour is set, because it alone decides between the light and the dark
    // value.
    light.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2d, 0x2d, 0x2d));
    EXPECT_EQ(RZNamedColor(QStringLiteral("windowBackground"), light), QColor(0xff, 0xff, 0xff));
    EXPECT_EQ(RZNamedColor(QStringLiteral("windowBackground"), dark), QColor(0x1e, 0x1e, 0x1e));
    EXPECT_TRUE(RZNamedColor(QStringLiteral("unreadBadge")).isValid());
}

// Every picture and colour the program's sources ask for by a literal name
// is one the resources hold.
TEST(Resources, EveryNameTheSourcesAskForExists)
{
    // Capture 1 is the function and capture 2 the name. Only names written directly as a
    // QStringLiteral argument match; a name passed in a variable goes unchecked.
    const QRegularExpression asked(
        QStringLiteral(R"((RZImageNamed|RZNamedColor|RZHasImageNamed)\(\s*QStringLiteral\(\s*"([^"]+)\"\s*\))"));
    QStringList missing;
    for (const char* folder : {"app", "core"}) {
        QDirIterator it(QStringLiteral(QV_SOURCE_ROOT "/") + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Tests ask for unknown names on purpose, such as "noSuchPicture", and would be
            // reported as missing.
            if (path.contains(QStringLiteral("/tests/")))
                continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = asked.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                // Both picture functions are checked with RZHasImageNamed. Misses are collected
                // with their paths, so one run lists them all.
                const bool found = match.captured(1) == QStringLiteral("RZNamedColor")
                                       ? RZHasNamedColor(match.captured(2))
                                       : RZHasImageNamed(match.captured(2));
                if (!found)
                    missing.append(match.captured(2) + QStringLiteral(" in ") + path);
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}
