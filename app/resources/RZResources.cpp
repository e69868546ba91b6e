#include "RZResources.h"

#include <MVKit/MVLog.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmapCache>
#include <QSet>

namespace {

const QString kImagesFolder = QStringLiteral(":/quorvane/images/");
const QString kColorsFolder = QStringLiteral(":/quorvane/colors/");
const QStringList kImageExtensions = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("svg")};

QString imagePath(const QString& name, bool twice)
{
    for (const QString& ext : kImageExtensions) {
        const QString path = kImagesFolder + name + (twice ? QStringLiteral("@2x.") : QStringLiteral(".")) + ext;
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// Unknown names are programming slips; one line each is enough.
void logMissingOnce(const char* kind, const QString& name)
{
    static QSet<QString> told;
    const QString key = QString::fromLatin1(kind) + QLatin1Char('/') + name;
    if (told.contains(key))
        return;
    told.insert(key);
    MVLogError("No %@ named %@ in the program's resources", QString::fromLatin1(kind), name);
}

struct NamedColor
{
    QColor light;
    QColor dark;
};

const QHash<QString, NamedColor>& colorTable()
{
    static const QHash<QString, NamedColor> table = [] {
        QHash<QString, NamedColor> t;
        const QStringList files = QDir(kColorsFolder).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        for (const QString& file : files) {
            QFile f(kColorsFolder + file);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QJsonObject obj = QJsonDocument::fromJson(f.readAll()).object();
            for (auto it = obj.begin(); it != obj.end(); ++it) {
                const QJsonObject entry = it.value().toObject();
                const QColor light(entry.value(QStringLiteral("light")).toString());
                QColor dark(entry.value(QStringLiteral("dark")).toString());
                if (!dark.isValid())
                    dark = light;
                if (light.isValid())
                    t.insert(it.key(), {light, dark});
            }
        }
        return t;
    }();
    return table;
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

bool RZHasImageNamed(const QString& name)
{
    return !name.isEmpty() && !imagePath(name, false).isEmpty();
}

QStringList RZImageNames()
{
    QStringList names;
    for (const QFileInfo& info : QDir(kImagesFolder).entryInfoList(QDir::Files, QDir::Name)) {
        const QString base = info.completeBaseName();
        if (!base.endsWith(QStringLiteral("@2x")))
            names.append(base);
    }
    return names;
}

QPixmap RZImageNamed(const QString& name)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const bool twice = ratio > 1.0;
    const QString key = QStringLiteral("RZImageNamed/") + name + (twice ? QStringLiteral("@2x") : QString());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QString path = twice ? imagePath(name, true) : QString();
    const bool fromTwice = !path.isEmpty();
    if (path.isEmpty())
        path = imagePath(name, false);
    if (path.isEmpty() || !pixmap.load(path)) {
        logMissingOnce("picture", name);
        return {};
    }
    if (fromTwice)
        pixmap.setDevicePixelRatio(2.0);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

bool RZHasNamedColor(const QString& name)
{
    return colorTable().contains(name);
}

QColor RZNamedColor(const QString& name, const QPalette& palette)
{
    const auto it = colorTable().constFind(name);
    if (it == colorTable().constEnd()) {
        logMissingOnce("colour", name);
        return {};
    }
    return isDark(palette) ? it->dark : it->light;
}

QColor RZNamedColor(const QString& name)
{
    return RZNamedColor(name, QGuiApplication::palette());
}
