/*
 * Derives the application's identity texts and folder paths from two info maps and an optional
 * folder path, all fixed once the bundle is built. Identity getters read the maps, some asking the
 * localized one first. Folder getters join a Qt standard location with the bundle's name or
 * identifier, so a change to those values moves the folders too. An empty m_path sends resource
 * lookups to the environment variable or the program folder. Paths are worked out again at each
 * call, and existingApplicationSupportFolder is the one method here that creates anything on disk.
 */
#include "MVBundle.h"

#include <platform/Paths.h>
#include <platform/PropertyList.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <syslog.h>

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "0.0"
#endif
#ifndef QUORVANE_BUILD
#define QUORVANE_BUILD "0"
#endif
#ifndef QUORVANE_UPDATER_URL
#define QUORVANE_UPDATER_URL ""
#endif
#ifndef QUORVANE_UPDATER_DOWNLOAD_WEBSITE_URL
#define QUORVANE_UPDATER_DOWNLOAD_WEBSITE_URL ""
#endif

namespace {

// Qt returns an empty text when it can't determine a location. Without the temp folder as
// fallback, joining onto the empty base would give a relative path such as "Preferences".
QString firstOrTemp(QStandardPaths::StandardLocation loc)
{
    const QString p = QStandardPaths::writableLocation(loc);
    return p.isEmpty() ? QDir::tempPath() : p;
}

} // namespace

QString MVPathByAppendingComponent(const QString& path, const QString& component)
{
    QString base = path;
    // The size check keeps the root "/" from being stripped to nothing; "/a//" becomes "/a".
    while (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString tail = component;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    // An empty base gives the component without its leading slashes, so "" and "/b" make the
    // relative "b", not "/b".
    if (base.isEmpty())
        return tail;
    if (tail.isEmpty())
        return base;
    // The root already ends in the separator: "/" and "b" give "/b", while "/a" and "b" give
    // "/a/b".
    return base == QLatin1String("/") ? base + tail : base + QLatin1Char('/') + tail;
}

MVBundle::MVBundle(QVariantMap infoDictionary, QVariantMap localizedInfoDictionary)
    : m_info(std::move(infoDictionary)), m_localized(std::move(localizedInfoDictionary))
{
}

const MVBundle& MVBundle::mainBundle()
{
    // Built on the first call, which C++ makes thread-safe for a local static, and shared from
    // then on. Its m_path stays empty, so resourcePath() works the folder out.
    static const MVBundle bundle({
        {QStringLiteral("CFBundleName"), qv::paths::ApplicationName},
        {QStringLiteral("CFBundleExecutable"), QStringLiteral("quorvane")},
        {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.tessarine.quorvane")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(QUORVANE_VERSION)},
        {QStringLiteral("CFBundleVersion"), QStringLiteral(QUORVANE_BUILD)},
        {QStringLiteral("NSHumanReadableCopyright"), QStringLiteral("Copyright © Tessarine")},
        // The release feed and the manual download page; empty unless the
        // build names them (the feed then falls back to the "updateURL" setting).
        {QStringLiteral("MVUpdaterURL"), QStringLiteral(QUORVANE_UPDATER_URL)},
        {QStringLiteral("MVUpdaterDownloadWebsiteURL"), QStringLiteral(QUORVANE_UPDATER_DOWNLOAD_WEBSITE_URL)},
    });
    return bundle;
}

std::optional<MVBundle> MVBundle::bundleWithPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    // toMap() turns a value that is no map into an empty one, so a folder without a usable
    // Info.plist still yields a bundle, whose identity texts are empty.
    const QVariant info = qv::PropertyList::fromFile(QDir(path).filePath(QStringLiteral("Info.plist")));
    MVBundle bundle(info.toMap());
    // Stored as an absolute path so that a later change of the working directory doesn't move the
    // bundle.
    bundle.m_path = QDir(path).absolutePath();
    return bundle;
}

QString MVBundle::bundlePath() const
{
    return m_path.isEmpty() ? resourcePath() : m_path;
}

QString MVBundle::resourcePath() const
{
    if (!m_path.isEmpty())
        return m_path;
    // Read on every call, so tests can point it elsewhere.
    const QString configured = qEnvironmentVariable("QUORVANE_RESOURCES");
    if (!configured.isEmpty())
        return QDir(configured).absolutePath();
    // applicationDirPath() needs an application object; before one exists the current folder
    // stands in for the program folder.
    const QString programDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    // cleanPath resolves the ".." in the text: a program in "/opt/q/bin" gets
    // "/opt/q/share/quorvane".
    return QDir::cleanPath(programDir + QStringLiteral("/../share/quorvane"));
}

QString MVBundle::pathForResource(const QString& name, const QString& type) const
{
    // An empty name with an empty type would otherwise resolve to the resource folder itself,
    // which may well exist.
    if (name.isEmpty())
        return {};
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString path = QDir(resourcePath()).filePath(file);
    return QFileInfo::exists(path) ? path : QString();
}

QVariant MVBundle::localizedOrNonLocalizedInfoDictionaryValueForKey(const QString& key) const
{
    // Presence decides, not content: a localized entry with an empty text still hides the one in
    // m_info.
    auto it = m_localized.constFind(key);
    return it != m_localized.constEnd() ? it.value() : m_info.value(key);
}

QString MVBundle::bundleIdentifier() const
{
    return m_info.value(QStringLiteral("CFBundleIdentifier")).toString();
}

QString MVBundle::bundleName() const
{
    return localizedOrNonLocalizedInfoDictionaryValueForKey(QStringLiteral("CFBundleName")).toString();
}

QString MVBundle::bundleDisplayName() const
{
    // The display name is looked up in the localized map alone. Without one there, as in the main
    // bundle, the result is bundleName().
    const QString display = m_localized.value(QStringLiteral("CFBundleDisplayName")).toString();
    return display.isEmpty() ? bundleName() : display;
}

QString MVBundle::versionString() const
{
    return localizedOrNonLocalizedInfoDictionaryValueForKey(QStringLiteral("CFBundleShortVersionString")).toString();
}

QString MVBundle::bundleVersion() const
{
    return m_info.value(QStringLiteral("CFBundleVersion")).toString();
}

QString MVBundle::versionInfo() const
{
    // Both texts go into one arg() call, so a "%2" inside the version text isn't taken for a
    // placeholder. Version "1.2" and build "34" give "1.2 (34)".
    return QStringLiteral("%1 (%2)").arg(versionString(), bundleVersion());
}

QString MVBundle::humanReadableCopyright() const
{
    return localizedOrNonLocalizedInfoDictionaryValueForKey(QStringLiteral("NSHumanReadableCopyright")).toString();
}

QString MVBundle::usersLibraryDirectory()
{
    return firstOrTemp(QStandardPaths::GenericDataLocation);
}

QString MVBundle::applicationSupportFolder() const
{
    return MVPathByAppendingComponent(firstOrTemp(QStandardPaths::GenericDataLocation), bundleName());
}

// The path comes back in each case, so callers can't take it as proof that the folder exists.
QString MVBundle::existingApplicationSupportFolder() const
{
    const QString path = applicationSupportFolder();
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        syslog(LOG_ERR, "Cannot create data directory because plain file exists at path %s", qPrintable(path));
        return path;
    }
    if (!info.exists())
        QDir().mkpath(path);
    return path;
}

QString MVBundle::applicationCachesDirectory() const
{
    return MVPathByAppendingComponent(firstOrTemp(QStandardPaths::GenericCacheLocation), bundleName());
}

QString MVBundle::preferencesFilePath() const
{
    return MVPathByAppendingComponent(MVPathByAppendingComponent(usersLibraryDirectory(), QStringLiteral("Preferences")),
                                      bundleIdentifier() + QStringLiteral(".plist"));
}

// The other container paths are built on this one through libraryFolderPathInContainerFolder(), so
// a change here moves them all. They are composed as text, with no check that anything is there.
QString MVBundle::containerFolderPath() const
{
    return MVPathByAppendingComponent(MVPathByAppendingComponent(usersLibraryDirectory(), QStringLiteral("Containers")),
                                      bundleIdentifier());
}

QString MVBundle::libraryFolderPathInContainerFolder() const
{
    return MVPathByAppendingComponent(MVPathByAppendingComponent(containerFolderPath(), QStringLiteral("Data")),
                                      QStringLiteral("Library"));
}

QString MVBundle::applicationSupportFolderPathInContainer() const
{
    return MVPathByAppendingComponent(
        MVPathByAppendingComponent(libraryFolderPathInContainerFolder(), QStringLiteral("Application Support")),
        bundleName());
}

QString MVBundle::applicationCachesFolderPathInContainer() const
{
    return MVPathByAppendingComponent(
        MVPathByAppendingComponent(libraryFolderPathInContainerFolder(), QStringLiteral("Caches")), bundleName());
}

QString MVBundle::preferencesFilePathInContainer() const
{
    return MVPathByAppendingComponent(
        MVPathByAppendingComponent(libraryFolderPathInContainerFolder(), QStringLiteral("Preferences")),
        bundleIdentifier() + QStringLiteral(".plist"));
}
