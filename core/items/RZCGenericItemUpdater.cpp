/*
 * Reads a category number from an item URL and stores it in the item, and joins payment methods
 * into one text. A strictly valid URL with a query goes to the query reader, anything else to the
 * older path reader, and both rely on the same leading-integer parser. Zero stands for no category
 * throughout.
 */
#include "RZCGenericItemUpdater.h"

#include "RZCItem.h"

#include <MVKit/MVLog.h>

#include <QUrl>
#include <QUrlQuery>

namespace {

// The integer a text begins with (after blanks, with a sign), as a number
// reader of texts gives it: "123abc" is 123, "abc" is 0.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
        ++i;
    // No digits, a lone sign or a number too large for qint64 all convert to 0. For " -12x" the
    // slice is "-12".
    return text.mid(start, i - start).toLongLong();
}

// "category" of a URL's query; 0 when absent or not a number.
qint64 categoryOfNestedURL(const QString& text)
{
    const QUrl url(QUrl::fromPercentEncoding(text.toUtf8()));
    return leadingInteger(QUrlQuery(url).queryItemValue(QStringLiteral("category")));
}

qint64 categoryFromQuery(const QString& query)
{
    // The first matching part decides, even when its number is 0. The query arrives fully encoded,
    // so an escaped & or = inside a nested URL is still %26 or %3D and does not split it.
    for (const QString& part : query.split(u'&')) {
        const QStringList pair = part.split(u'=');
        if (pair.size() != 2)
            continue;
        const QString& key = pair[0];
        const QString& value = pair[1];
        if (value.toLower().startsWith(QLatin1String("http")) &&
            value.contains(QLatin1String("category"), Qt::CaseInsensitive))
            return categoryOfNestedURL(value);
        if (key.toLower().startsWith(QLatin1String("category")))
            return leadingInteger(value);
    }
    return 0;
}

// The older path form: ".../QQcategoryZ1234QQ...".
qint64 categoryFromPathPieces(const QString& text)
{
    qint64 result = 0;
    for (const QString& piece : text.split(QStringLiteral("QQ"))) {
        if (!piece.toLower().startsWith(QLatin1String("category")))
            continue;
        // "categoryZ1234" splits into two halves and gives 1234. A later matching piece overrides
        // an earlier one.
        const QStringList halves = piece.split(u'Z');
        if (halves.size() == 2)
            result = leadingInteger(halves[1]);
    }
    return result;
}

} // namespace

qint64 RZCGenericItemUpdater::categoryIDFromItemURL(const QString& url)
{
    if (url.isNull())
        return 0;
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && parsed.hasQuery())
        return categoryFromQuery(parsed.query(QUrl::FullyEncoded));
    return categoryFromPathPieces(url);
}

void RZCGenericItemUpdater::parseCategoryIDFromItemURL(const QString& url, RZCItem& item)
{
    if (url.isNull())
        return;
    const qint64 category = categoryIDFromItemURL(url);
    if (category <= 0) {
        MVLog("could not parse catgory from url: %@", url);
        return;
    }
    // Zero counts as unset. With primary 11, a URL giving 22 sets the secondary category to 22,
    // replacing one already there, and a URL giving 11 changes nothing.
    if (item.primaryCategoryID() == 0)
        item.setPrimaryCategoryID(category);
    else if (category != item.primaryCategoryID())
        item.setSecondaryCategoryID(category);
}

void RZCGenericItemUpdater::updatePaymentOptions(const QStringList& paymentMethods, RZCItem& item)
{
    if (!paymentMethods.isEmpty())
        item.setPaymentMethods(paymentMethods.join(QStringLiteral(", ")));
}
