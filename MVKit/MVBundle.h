#pragma once

#include <platform/Error.h>

#include <QString>
#include <QVariantMap>

// What the application knows of itself (name, identifier, version texts)
// and where its folders are. On Linux "Library" is the XDG data folder,
// "Application Support" the XDG data folder and "Caches" the XDG cache folder.
class MVBundle
{
public:
    MVBundle(QVariantMap infoDictionary, QVariantMap localizedInfoDictionary = {});

    // The application: name "Quorvane", its version and build number.
    static const MVBundle& mainBundle();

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
};

// Joins path components with exactly one separator between them.
QString MVPathByAppendingComponent(const QString& path, const QString& component);
