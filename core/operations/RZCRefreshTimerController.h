#pragma once

#include <QVariantList>
#include <QVariantMap>

// The refresh intervals of "refresh_times.plist" in the core's resources:
// "getItem" (entries of "timeLeft" and "interval", seconds),
// "getMyEbayBuying" and "getSearchResultCount" (seconds). The table is read
// once per process. Any thread.
class RZCRefreshTimerController
{
public:
    // The table; a missing resource is the assertion "Need refresh_times.plist in bundle".
    static QVariantMap refreshTimes();
    // The interval of the first entry (by ascending "timeLeft") whose
    // "timeLeft" is strictly above the seconds left; past the last entry its
    // interval; 60 without entries.
    static double getItemIntervalForTimeLeft(double timeLeft);
    // The same rule over a given "getItem" list.
    static double getItemIntervalForTimeLeft(double timeLeft, const QVariantList& entries);
    static double getMyEbayBuyingInterval();
    static double getSearchResultCountInterval();
};
