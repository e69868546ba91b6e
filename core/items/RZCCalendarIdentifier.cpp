/*
 * Builds the textual calendar identifiers by joining a type number and a title.
 */
#include "RZCCalendarIdentifier.h"

QString rzcIdentifier(const qv::Calendar& calendar)
{
    return QString::number(qint64(calendar.type)) + QLatin1Char(':') + calendar.title;
}

QString rzcPlaceholderIdentifier()
{
    return QString::number(-1) + QLatin1Char(':') + kRZCQuorvaneCalendarTitle;
}
