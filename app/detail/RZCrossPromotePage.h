#pragma once

#include <QString>
#include <QUrl>

// The maker's promotion page and its store page: settings, empty by default.
// Without a page there is no promotion window (and no web engine is loaded
// for it).
inline const QString kRZCrossPromotePageURLKey = QStringLiteral("crossPromotePageURL");
inline const QString kRZCrossPromoteStoreURLKey = QStringLiteral("crossPromoteStoreURL");

namespace RZCrossPromotePage {

// The setting's address when it is a whole one (with a scheme), else empty.
QUrl settingURL(const QString& key);
inline QUrl pageURL() { return settingURL(kRZCrossPromotePageURLKey); }

} // namespace RZCrossPromotePage
