#pragma once

#include <platform/Calendar.h>

#include <QString>

// The title of the application's own calendar.
inline const QString kRZCQuorvaneCalendarTitle = QStringLiteral("Quorvane");

// A calendar's identifier as the preference "defaultCalendarIdentifier"
// stores it: the calendar's type number and its title, "<type>:<title>"
// ("1:Work"). Stable across the store's restarts, unlike the store's own
// identifiers; two calendars of one type and title share it.
QString rzcIdentifier(const qv::Calendar& calendar);

// The identifier of the list entry that stands for the own calendar while it
// does not exist: "-1:Quorvane". It matches no calendar.
QString rzcPlaceholderIdentifier();
