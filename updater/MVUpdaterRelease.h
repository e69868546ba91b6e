#pragma once

#include <MVKit/MVMacOSXVersion.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <memory>

class MVBundle;

// One release of the feed, or the running application. Plain data, shared by
// the release controller and the updater; filled by one thread, then read on
// the main thread.
class MVUpdaterRelease
{
public:
    QString title;
    QDateTime date;
    QString applicationName;
    QByteArray releaseNotes;     // HTML, UTF-8
    QByteArray updateConditions; // HTML, UTF-8
    QString DSASignature;        // not used
    QString MD5Sum;              // not used
    QUrl fileURL;
    QString versionString;
    QString bundleVersion;
    bool isBeta = false;
    bool showOnWebsite = false;
    MVOperatingSystemVersion minSystemVersion;

    static std::shared_ptr<MVUpdaterRelease> mainBundleRelease();
    // Version, build and display name of the bundle, with its title.
    static std::shared_ptr<MVUpdaterRelease> releaseFromBundle(const MVBundle& bundle);

    // "name version (build)", or "name version" without a build.
    void generateTitle();
    // "title (date: date)", as releases appear in log lines.
    QString description() const;

    // The other release's build against this one's: Ascending when the
    // other's is smaller, Descending when larger. Sorting ascending with it
    // puts the highest build first; a release is newer than the running one
    // exactly when the running one, compared with it, answers Descending.
    enum class Order
    {
        Ascending = -1,
        Same = 0,
        Descending = 1
    };
    Order compareByBundleVersion(const MVUpdaterRelease& other) const;
    // This release's minimum system against the other's.
    Order compareByMinSystemVersion(const MVUpdaterRelease& other) const;

    // The leading decimal integer of a build text (blanks and a sign allowed),
    // 0 without one.
    static qint64 buildNumber(const QString& text);
};

using MVUpdaterReleasePtr = std::shared_ptr<MVUpdaterRelease>;
