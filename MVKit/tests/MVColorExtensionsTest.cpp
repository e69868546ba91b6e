/*
 * Checks the colour helpers against exact component values, fixed hexadecimal text and QPalette
 * roles. The component, QuickDraw and hexadecimal tests are pure conversions with one right
 * answer, while the random test can only check bounds. The palette reaches the code in two ways:
 * one test installs it for the whole application, and the last one passes it as an argument. The
 * application palette is the state that could leak from one test to another, so the test that
 * changes it puts the saved one back.
 */
#include <MVKit/MVColorExtensions.h>
#include <platform/Assert.h>

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

TEST(MVColorExtensions, IntegerComponentsHonourTheirAlpha)
{
    const QColor translucent = colorWithRedInt(255, 128, 0, 0);
    // An alpha of 0 counts as a given value and leaves the other components alone; leaving the
    // argument out, as below, means 255.
    EXPECT_EQ(translucent.alpha(), 0);
    EXPECT_EQ(translucent.red(), 255);
    EXPECT_EQ(translucent.green(), 128);
    EXPECT_EQ(colorWithRedInt(10, 20, 30, 128).alpha(), 128);
    EXPECT_EQ(colorWithRedInt(10, 20, 30), QColor(10, 20, 30, 255));

    const QColor grey = colorWithWhiteInt(51, 102);
    EXPECT_EQ(grey.rgba(), qRgba(51, 51, 51, 102));
    // 51 / 255 is 0.2, so the float view has to agree with the integer one.
    EXPECT_FLOAT_EQ(grey.redF(), 0.2f);
}

TEST(MVColorExtensions, QuickDrawColoursAndTheirDictionaryEntries)
{
    // Components have 16 bits and scale down by 257: 65535 / 257 is 255 and 32896 / 257 is 128.
    const QColor c = colorWithQuickDrawRed(65535, 0, 32896);
    EXPECT_EQ(c.rgba(), qRgba(255, 0, 128, 255));

    const QVariantMap dictionary{{QStringLiteral("label.red"), 65535},
                                 {QStringLiteral("label.green"), 0},
                                 {QStringLiteral("label.blue"), 65535}};
    EXPECT_EQ(colorWithQuickDrawColorInDictionary(dictionary, QStringLiteral("label")).rgba(), qRgb(255, 0, 255));

    const struct {
        const char* missing;
        const char* message;
    } cases[] = {{"label.red", "No red value in color dictionary"},
                 {"label.green", "No green value in color dictionary"},
                 {"label.blue", "No blue value in color dictionary"}};
    for (const auto& c : cases) {
        // Starting from the full dictionary and removing one key ties the message to that key
        // alone.
        QVariantMap partial = dictionary;
        partial.remove(QString::fromLatin1(c.missing));
        try {
            colorWithQuickDrawColorInDictionary(partial, QStringLiteral("label"));
            ADD_FAILURE() << "no exception without " << c.missing;
        } catch (const qv::AssertionFailure& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(MVColorExtensions, HexadecimalTextOfAColour)
{
    EXPECT_EQ(hexadecimalStringValue(QColor(255, 0, 0)), QStringLiteral("#ff0000"));
    EXPECT_EQ(hexadecimalStringValue(QColor(QStringLiteral("#ff0000"))), QStringLiteral("#ff0000"));
    // Alpha is left out of the text, and 1 is padded to 01 so that the length stays at seven
    // characters.
    EXPECT_EQ(hexadecimalStringValue(QColor(1, 128, 254, 0)), QStringLiteral("#0180fe"));
    EXPECT_EQ(hexadecimalStringValue(QColor::fromHsv(120, 255, 255)), QStringLiteral("#00ff00"));
    EXPECT_TRUE(hexadecimalStringValue(QColor()).isNull());
}

TEST(MVColorExtensions, RandomColoursStayInTheirRanges)
{
    for (int i = 0; i < 200; ++i) {
        const QColor c = randomColor();
        // The small slack allows for rounding, since QColor stores its components as 16-bit
        // integers.
        EXPECT_GE(c.hsvSaturationF(), 0.5f - 1e-3f);
        // The bound works out as 1.0 and the comparison is strict, so full saturation would fail.
        EXPECT_LT(c.hsvSaturationF(), 0.5f + 128.0f / 256.0f);
        EXPECT_GE(c.valueF(), 0.5f - 1e-3f);
        EXPECT_EQ(c.alpha(), 255);
    }
}

TEST(MVColorExtensions, AccentAndEffectsFollowThePalette)
{
    // The palette belongs to the whole process. EXPECT macros do not leave the function, so the
    // restoring call below is reached even after a failed check.
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Highlight, QColor(200, 40, 90));
    palette.setColor(QPalette::Link, QColor(0, 0, 200));
    palette.setColor(QPalette::Window, QColor(20, 20, 20));
    QGuiApplication::setPalette(palette);
    EXPECT_EQ(mv_controlAccentColor(), QColor(200, 40, 90));
    EXPECT_EQ(mv_linkColor(), QColor(0, 0, 200));
    EXPECT_EQ(mv_appearanceName(), QStringLiteral("dark"));
    // Just the window colour changes here, so the appearance name has to follow from its
    // lightness: 20 is dark, 240 is light.
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    QGuiApplication::setPalette(palette);
    EXPECT_EQ(mv_appearanceName(), QStringLiteral("light"));
    QGuiApplication::setPalette(saved);

    const QColor base(100, 150, 200);
    EXPECT_EQ(mv_colorWithSystemEffect(base, MVSystemEffect::None), base);
    // value() is the largest component, 200 for the base, which leaves room for the rollover
    // colour to be brighter.
    EXPECT_LT(mv_colorWithSystemEffect(base, MVSystemEffect::Pressed).value(), base.value());
    EXPECT_LT(mv_colorWithSystemEffect(base, MVSystemEffect::DeepPressed).value(),
              mv_colorWithSystemEffect(base, MVSystemEffect::Pressed).value());
    EXPECT_GT(mv_colorWithSystemEffect(base, MVSystemEffect::Rollover).value(), base.value());
    EXPECT_EQ(mv_colorWithSystemEffect(base, MVSystemEffect::Disabled).alpha(), 128);
}

TEST(MVColorExtensions, NamedColoursFollowTheAppearance)
{
    // From the test program's own colour resources (tests/colors/).
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // The palette argument decides the variant, whatever palette the application has.
    EXPECT_EQ(mv_colorNamed(QStringLiteral("testAccent"), light), QColor(QStringLiteral("#ce0000")));
    EXPECT_EQ(mv_colorNamed(QStringLiteral("testAccent"), dark), QColor(QStringLiteral("#a30000")));
    // Without a dark variant the light one serves both.
    EXPECT_EQ(mv_colorNamed(QStringLiteral("testPlain"), dark), QColor(QStringLiteral("#336699")));
    EXPECT_TRUE(mv_hasColorNamed(QStringLiteral("testPlain")));
    EXPECT_FALSE(mv_colorNamed(QStringLiteral("noSuchColour")).isValid());
    EXPECT_FALSE(mv_hasColorNamed(QStringLiteral("noSuchColour")));
    EXPECT_FALSE(mv_colorNamed(QStringLiteral("brokenEntry"), light).isValid());
}
