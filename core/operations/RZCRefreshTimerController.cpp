#include "RZCRefreshTimerController.h"

#include "RZCoreBundle.h"

#include <platform/Assert.h>
#include <platform/PropertyList.h>

#include <QDebug>
#include <algorithm>

QVariantMap RZCRefreshTimerController::refreshTimes()
{
    // Concurrent first callers wait for one load. If the assertion throws, the static stays
    // uninitialised and the next call tries again.
    static const QVariantMap table = [] {
        const auto bundle = RZCoreBundle();
        const QString path =
            bundle ? bundle->pathForResource(QStringLiteral("refresh_times"), QStringLiteral("plist")) : QString();
        QV_ASSERT_TEXT(!path.isEmpty(), QStringLiteral("Need refresh_times.plist in bundle"));
        qv::Error error;
        const QVariant plist = qv::PropertyList::fromFile(path, &error);
        if (plist.metaType().id() != QMetaType::QVariantMap)
            qWarning().noquote() << "refresh_times.plist is not a dictionary:" << error.description();
        return plist.toMap();
    }();
    return table;
}

double RZCRefreshTimerController::getItemIntervalForTimeLeft(double timeLeft)
{
    return getItemIntervalForTimeLeft(timeLeft, refreshTimes().value(QStringLiteral("getItem")).toList());
}

double RZCRefreshTimerController::getItemIntervalForTimeLeft(double timeLeft, const QVariantList& entries)
{
    QList<QVariantMap> sorted;
    for (const QVariant& entry : entries)
        sorted.append(entry.toMap());
    if (sorted.isEmpty())
        return 60;
    // A stable sort keeps the listed order among equal "timeLeft" values, so the loop meets the
    // first listed one first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("timeLeft")).toDouble() < b.value(QStringLiteral("timeLeft")).toDouble();
    });
    // With entries 60 -> 10 and 3600 -> 120, 59 seconds left gives 10, exactly 60 gives 120, and
    // 5000 passes both and takes the last entry's 120.
    for (const QVariantMap& entry : sorted) {
        if (entry.value(QStringLiteral("timeLeft")).toDouble() > timeLeft)
            return entry.value(QStringLiteral("interval")).toDouble();
    }
    return sorted.last().value(QStringLiteral("interval")).toDouble();
}

double RZCRefreshTimerController::getMyEbayBuyingInterval()
{
    return refreshTimes().value(QStringLiteral("getMyEbayBuying")).toDouble();
}

double RZCRefreshTimerController::getSearchResultCountInterval()
{
    return refreshTimes().value(QStringLiteral("getSearchResultCount")).toDouble();
}
