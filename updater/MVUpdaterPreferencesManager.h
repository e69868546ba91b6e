#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

class MVBundle;

// The updater's settings in the user defaults and the feed addresses of the
// application's information dictionary. Main thread.
class MVUpdaterPreferencesManager
{
public:
    static inline const QString kShouldCheckForUpdates = QStringLiteral("shouldCheckForUpdates");
    static inline const QString kShouldIncludeSystemInformation =
        QStringLiteral("shouldIncludeSystemInformationForUpdates");
    static inline const QString kDownloadInBackground = QStringLiteral("updaterDownloadInBackground");
    static inline const QString kSkippedReleaseVersion = QStringLiteral("updaterSkippedReleaseVersion");
    static inline const QString kLastVersionCheckDate = QStringLiteral("lastVersionCheckNSDate");
    static inline const QString kUpdateURL = QStringLiteral("updateURL");
    // Keys of the information dictionary.
    static inline const QString kInfoUpdaterURL = QStringLiteral("MVUpdaterURL");
    static inline const QString kInfoDownloadWebsiteURL = QStringLiteral("MVUpdaterDownloadWebsiteURL");

    // A Boolean, or an invalid value when the user was never asked.
    static QVariant checkForUpdates();
    static void setCheckForUpdates(const QVariant& value);

    // The information dictionary's feed address when it is not empty, else
    // the "updateURL" setting (possibly empty).
    static QString updateURL();
    // The information dictionary's download page, or an empty text.
    static QString updateDownloadWebsiteURL();

    static bool shouldIncludeSystemInformationForUpdates();
    static bool updaterDownloadInBackground();

    // Empty: none skipped. Setting an empty text removes the key.
    static QString updaterSkippedReleaseVersion();
    static void setUpdaterSkippedReleaseVersion(const QString& version);

    // Stored as a property-list date; anything else reads as no date.
    static QDateTime lastVersionCheckDate();
    static void setLastVersionCheckDate(const QDateTime& date);

    // The application as the updater sees it: the main bundle unless a test
    // set another (nullptr: the main bundle again).
    static const MVBundle& bundle();
    static void setBundle(const MVBundle* bundle);
};
