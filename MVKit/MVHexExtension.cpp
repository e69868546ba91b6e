/*
 * Strips blanks, tabs and, in the namespace functions, line ends from text, working on copies so
 * that the argument stays unchanged.
 */
#include "MVHexExtension.h"


namespace MVHexExtension {

QString stringByRemovingCarriageReturnAndLineFeed(const QString& text)
{
    QString r = text;
    r.remove(QLatin1Char('\n'));
    r.remove(QLatin1Char('\r'));
    return r;
}

QString cleanString(const QString& text)
{
    QString r = text;
    r.remove(QLatin1Char(' '));
    r.remove(QLatin1Char('\t'));
    return stringByRemovingCarriageReturnAndLineFeed(r);
}

} // namespace MVHexExtension

QString* MVCreateCleanString(const QString* text)
{
    if (!text)
        return nullptr;
    // Line feeds and carriage returns stay in, unlike in cleanString.
    QString* r = new QString(*text);
    r->remove(QLatin1Char(' '));
    r->remove(QLatin1Char('\t'));
    return r;
}
