#pragma once

#include <QString>

// Notices the main window's parts post that the panes and panels below them
// observe; both sides name them from here.

// The source list's selection: "search" in the user info (an RZCSearchRequest),
// or "stage" (a favourite stage).
inline const QString kRZSelectedSearchChanged = QStringLiteral("kRZSelectedSearchChanged");
inline const QString kRZSelectedFavoriteStageChanged = QStringLiteral("kRZSelectedFavoriteStageChanged");
// The item list's find result changed; object: the RZCFindResult.
inline const QString kRZItemListControllerFindResultChanged = QStringLiteral("ItemListControllerFindResultChanged");
// The application delegate's reachability, posted on the main thread
// (object: none; user info {"isOnline": Boolean}).
inline const QString kRZNetworkReachabilityChangedNotification =
    QStringLiteral("kRZNetworkReachabilityChangedNotification");
inline const QString kRZNetworkReachabilityIsOnlineKey = QStringLiteral("isOnline");
