#pragma once

#include <QString>

// Every user-visible text is looked up here. A table is one translation
// context of Qt's translation system; the key is the English text itself, so
// a missing translation (or none loaded at all) gives the English text.
// Safe to call from any thread.

// The tables of the program.
inline const QString kMVDefaultLocalizationTable = QStringLiteral("Localizable");
inline const QString kMVManualLocalizationTable = QStringLiteral("ManualLocalizable");   // stages, payment methods, sites, toolbar labels
inline const QString kMVWebViewLocalizationTable = QStringLiteral("WebViewLocalizable"); // labels of the detail pane
inline const QString kMVUpdaterLocalizationTable = QStringLiteral("MVUpdater");          // the updater's texts

// The text for key in table; an empty table name means the default table.
QString MVLocalizedStringFromTable(const QString& key, const QString& table);

inline QString MVLocalizedString(const QString& key, const QString& table = QString())
{
    return MVLocalizedStringFromTable(key, table);
}
