/*
 * Walks the releases in the given order and stops at the first one that settles the outcome:
 * skipped, not above the running build, or newer and fitting.
 */
#include "MVUpdaterChoice.h"

#include <MVKit/MVLog.h>

MVUpdaterChoice MVUpdaterChoice::choose(const QList<MVUpdaterReleasePtr>& sortedReleases,
                                        const MVUpdaterRelease& running, bool verbose,
                                        const QString& skippedVersion)
{
    using Order = MVUpdaterRelease::Order;
    MVUpdaterChoice choice;
    for (const MVUpdaterReleasePtr& candidate : sortedReleases) {
        // Stored before the tests, so a release passed over below is still handed back when the
        // list runs out.
        choice.release = candidate;
        if (candidate->versionString.isEmpty()) {
            MVLogWrite(QStringLiteral("ERROR could not extract a version string from release %1")
                           .arg(candidate->description()));
            continue;
        }
        if (!verbose && !skippedVersion.isNull() && skippedVersion == candidate->versionString) {
            choice.kind = Kind::Skipped;
            return choice;
        }
        if (running.compareByMinSystemVersion(*candidate) == Order::Ascending)
            continue; // needs a newer system
        // An equal build counts as up to date, and with the highest build first no later release
        // can be newer.
        if (running.compareByBundleVersion(*candidate) != Order::Descending) {
            choice.kind = Kind::UpToDate;
            return choice;
        }
        choice.kind = Kind::Newer;
        return choice;
    }
    choice.kind = Kind::UpToDate;
    return choice;
}
