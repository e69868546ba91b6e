#pragma once

#include "MVUpdaterRelease.h"

#include <QList>

// Which release a check offers, decided without any window: the walk over the
// releases sorted highest build first.
struct MVUpdaterChoice
{
    enum class Kind
    {
        UpToDate, // nothing newer fits this system
        Skipped,  // the newest candidate is the skipped version (background checks only)
        Newer,    // release is newer and fits: offer or download it
    };
    Kind kind = Kind::UpToDate;
    // The last candidate considered (the updater's newest release afterwards).
    MVUpdaterReleasePtr release;

    // running carries this application's build and the running system as its
    // minimum system. skippedVersion counts only when verbose is false.
    static MVUpdaterChoice choose(const QList<MVUpdaterReleasePtr>& sortedReleases,
                                  const MVUpdaterRelease& running, bool verbose,
                                  const QString& skippedVersion);
};
