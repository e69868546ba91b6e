/*
 * Builds QColor values from integer components, dictionary entries or random numbers, and picks
 * theme colours from the application's palette. The integer builders funnel into the four-argument
 * one, the single place where components are clamped. Named colours come from one shared table,
 * filled from the JSON resources on the first lookup and unchanged afterwards; the lightness of a
 * palette's window colour then selects the light or dark variant.
 */
#include "MVColorExtensions.h"

#include <platform/Assert.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QRandomGenerator>

namespace {

// Out-of-range input is pulled to the nearest end: -20 gives 0 and 300 gives 255. Without this,
// fromRgbF would receive values outside 0 to 1 and could give an extended-range or invalid colour.
int clampByte(int v)
{
    return qBound(0, v, 255);
}

} // namespace

QColor colorWithRedInt(int red, int green, int blue, int alpha)
{
    return QColor::fromRgbF(float(clampByte(red)) / 255.0f, float(clampByte(green)) / 255.0f,
                            float(clampByte(blue)) / 255.0f, float(clampByte(alpha)) / 255.0f);
}

QColor colorWithRedInt(int red, int green, int blue)
{
    return colorWithRedInt(red, green, blue, 255);
}

QColor colorWithWhiteInt(int white, int alpha)
{
    return colorWithRedInt(white, white, white, alpha);
}

QColor colorWithQuickDrawRed(quint16 red, quint16 green, quint16 blue)
{
    return QColor::fromRgbF(float(red) / 65535.0f, float(green) / 65535.0f, float(blue) / 65535.0f);
}

QColor colorWithQuickDrawColorInDictionary(const QVariantMap& dictionary, const QString& key)
{
    const auto component = [&](const char* name) -> quint16 {
        const auto it = dictionary.constFind(key + QLatin1Char('.') + QLatin1String(name));
        // raiseAssertion must not return here, because the next statement dereferences the
        // iterator, which may be the end.
        if (it == dictionary.constEnd() || !it->isValid())
            qv::raiseAssertion(QStringLiteral("No %1 value in color dictionary").arg(QLatin1String(name)));
        return quint16(it->toUInt());
    };
    // Read into locals so that the order is fixed: with several entries missing, red is reported
    // before green and green before blue. Function arguments would have no guaranteed order.
    const quint16 red = component("red");
    const quint16 green = component("green");
    const quint16 blue = component("blue");
    return colorWithQuickDrawRed(red, green, blue);
}

QColor randomColor()
{
    QRandomGenerator* random = QRandomGenerator::system();
    // Eight random bits over 256 keep the hue in 0 to 0.996, just short of 1, which would be the
    // same red as 0.
    const float hue = float(random->generate() & 0xFF) / 256.0f;
    // Seven bits over 256 plus 0.5 give 0.5 to 0.996, so neither grey nor near-black colours come
    // out.
    const float saturation = float(random->generate() & 0x7F) / 256.0f + 0.5f;
    const float brightness = float(random->generate() & 0x7F) / 256.0f + 0.5f;
    return QColor::fromHsvF(hue, saturation, brightness);
}

QString hexadecimalStringValue(const QColor& color)
{
    if (!color.isValid())
        return QString();
    const QColor rgb = color.toRgb();
    const auto hex = [](float component) {
        // The factor lies just below 256 so that 1.0 truncates to 255 ("ff"); 256 itself would
        // give "100", three digits. A byte value survives the round trip: 128/255 becomes about
        // 128.5 and truncates to 128.
        return QStringLiteral("%1").arg(ulong(component * 255.99998474121094f), 2, 16, QLatin1Char('0'));
    };
    return QStringLiteral("#%1%2%3").arg(hex(rgb.redF()), hex(rgb.greenF()), hex(rgb.blueF()));
}

QColor mv_linkColor()
{
    return QGuiApplication::palette().color(QPalette::Link);
}

QColor mv_controlAccentColor()
{
    return QGuiApplication::palette().color(QPalette::Highlight);
}

QColor mv_colorWithSystemEffect(const QColor& color, MVSystemEffect effect)
{
    switch (effect) {
    case MVSystemEffect::Pressed:
        // The factor is a percentage applied to the HSV value: a value of 200 drops to about 174
        // here, and lighter(115) raises it to 230. Black has value 0, so rollover leaves it black.
        return color.darker(115);
    case MVSystemEffect::DeepPressed:
        return color.darker(135);
    case MVSystemEffect::Rollover:
        return color.lighter(115);
    case MVSystemEffect::Disabled: {
        QColor c = color;
        // Scales the existing alpha instead of replacing it, so a colour at 0.6 ends at 0.3.
        c.setAlphaF(c.alphaF() * 0.5f);
        return c;
    }
    case MVSystemEffect::None:
        break;
    }
    return color;
}

QString mv_appearanceName()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5f ? QStringLiteral("dark") : QStringLiteral("light");
}

namespace {

struct NamedColor
{
    QColor light;
    QColor dark;
};

// Read once: the resource folder is compiled into the program.
const QHash<QString, NamedColor>& colorCatalogue()
{
    static const QHash<QString, NamedColor> table = [] {
        const QString folder = QStringLiteral(":/quorvane/colors/");
        QHash<QString, NamedColor> t;
        // Sorting by name makes duplicates predictable: insert replaces, so a colour defined in
        // two files takes the later file's entry.
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            QFile f(folder + file);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            // Malformed JSON yields an empty object, so such a file adds no colours and the others
            // still load.
            const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
            for (auto it = obj.begin(); it != obj.end(); ++it) {
                const QJsonObject entry = it.value().toObject();
                const QColor light(entry.value(QStringLiteral("light")).toString());
                QColor dark(entry.value(QStringLiteral("dark")).toString());
                if (!dark.isValid())
                    dark = light;
                // A valid light colour is required; an entry with only a dark one is dropped and
                // its name counts as unknown.
                if (light.isValid())
                    t.insert(it.key(), {light, dark});
            }
        }
        return t;
    }();
    return table;
}

} // namespace

QColor mv_colorNamed(const QString& name, const QPalette& palette)
{
    const auto it = colorCatalogue().constFind(name);
    if (it == colorCatalogue().constEnd())
        return {};
    return palette.color(QPalette::Window).lightness() < 128 ? it->dark : it->light;
}

QColor mv_colorNamed(const QString& name)
{
    return mv_colorNamed(name, QGuiApplication::palette());
}

bool mv_hasColorNamed(const QString& name)
{
    return colorCatalogue().contains(name);
}
