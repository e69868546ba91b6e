#pragma once

#include <platform/Error.h>

#include <QString>
#include <QVariantMap>
#include <optional>

// What the application knows of itself (name, identifier, version texts)
// and where its folders are. On Linux "Library" is the XDG data folder,
// "Application Support" the XDG data folder and "Caches" the XDG cache folder.
//
// Resources are plain files. The main bundle's resource folder is
// $QUORVANE_RESOURCES when set, else "<program folder>/../share/quorvane"
// (the installed layout; the build copies the resources to
// <build>/share/quorvane, beside <build>/bin). A bundle opened from a folder
// (bundleWithPath) holds its resources in that folder. Safe on any thread.
class MVBundle
{
public:
    MVBundle(QVariantMap infoDictionary, QVariantMap localizedInfoDictionary = {});

    // The application: name "Quorvane", its version and build number.
    static const MVBundle& mainBundle();
    // The bundle in the folder; its "Info.plist" (optional) is its info
    // dictionary. None when there is no folder at the path.
    static std::optional<MVBundle> bundleWithPath(const QString& path);

    // The bundle's folder; for the main bundle its resource folder.
    QString bundlePath() const;
    QString resourcePath() const;
    // "<resourcePath>/<name>.<type>" (no dot for an empty type) when a file
    // or folder is there, else an empty text.
    QString pathForResource(const QString& name, const QString& type) const;

    const QVariantMap& infoDictionary() const { return m_info; }
    QVariant localizedOrNonLocalizedInfoDictionaryValueForKey(const QString& key) const;
    QString bundleIdentifier() const;
    QString bundleName() const;
    QString bundleDisplayName() const;
    QString versionString() const;
    QString bundleVersion() const;
    QString versionInfo() const;
    QString humanReadableCopyright() const;

    static QString usersLibraryDirectory();
    QString applicationSupportFolder() const;
    // Created with its parents when nothing is there; a plain file in the
    // way is logged and the path returned all the same.
    QString existingApplicationSupportFolder() const;
    QString applicationCachesDirectory() const;
    QString preferencesFilePath() const;
    // The former container's locations, which start-up migrates files from.
    QString containerFolderPath() const;
    QString libraryFolderPathInContainerFolder() const;
    QString applicationSupportFolderPathInContainer() const;
    QString applicationCachesFolderPathInContainer() const;
    QString preferencesFilePathInContainer() const;

private:
    QVariantMap m_info;
    QVariantMap m_localized;
    QString m_path; // empty for the main bundle
};

// Joins path components with exactly one separator between them.
QString MVPathByAppendingComponent(const QString& path, const QString& component);
