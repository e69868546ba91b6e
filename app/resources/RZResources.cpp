/*
 * Turns names into pictures and colours from the program's resources. Pictures go through
 * imagePath, which tries the known extensions in turn, and RZImageNamed keeps loaded pixmaps in
 * QPixmapCache. Colours are looked up by the mv_ functions against a palette. Lookups that fail
 * return a null or invalid value and share one log that reports a name once.
 */
#include "RZResources.h"

#include <MVKit/MVColorExtensions.h>
#include <MVKit/MVLog.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPixmapCache>
#include <QSet>
#include <mutex>

namespace {

const QString kImagesFolder = QStringLiteral(":/quorvane/images/");
// The order is the precedence: a png hides a jpg or svg of the same name.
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
    // RZImageFileNamed may run on any thread and logs through here, so the shared set needs the
    // lock.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    static QSet<QString> told;
    // The kind is part of the key, so a picture and a colour of the same name are each reported.
    const QString key = QString::fromLatin1(kind) + QLatin1Char('/') + name;
    if (told.contains(key))
        return;
    told.insert(key);
    MVLogError("No %@ named %@ in the program's resources", QString::fromLatin1(kind), name);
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
    // Without an application object there is no ratio to ask for, so 1 is assumed.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const bool twice = ratio > 1.0;
    // Separate keys keep a single-size pixmap from being served after the ratio rises above 1.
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
    // Set only for a real "@2x" file: 320 by 272 pixels then draw as 160 by 136. The single-size
    // fallback keeps ratio 1, or it would draw at half size.
    if (fromTwice)
        pixmap.setDevicePixelRatio(2.0);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QImage RZImageFileNamed(const QString& name)
{
    const QString path = imagePath(name, false);
    QImage image;
    if (path.isEmpty() || !image.load(path))
        logMissingOnce("picture", name);
    return image;
}

bool RZHasNamedColor(const QString& name)
{
    return mv_hasColorNamed(name);
}

QColor RZNamedColor(const QString& name, const QPalette& palette)
{
    const QColor color = mv_colorNamed(name, palette);
    if (!color.isValid())
        logMissingOnce("colour", name);
    return color;
}

QColor RZNamedColor(const QString& name)
{
    return RZNamedColor(name, QGuiApplication::palette());
}
