#pragma once

#include <QString>
#include <QStringList>

class RZCItem;

// What the Trading/Shopping and the Finding item updaters share: reading a
// category out of a view-item URL and setting the payment methods. Class
// operations only; main thread (they write the item).
class RZCGenericItemUpdater
{
public:
    RZCGenericItemUpdater() = delete;

    // The category of a view-item URL: a query key beginning with
    // "category", or the "category" of a URL nested in a query value, or
    // (without a query) the "QQcategory...Z<ID>" piece of the older path
    // form. It becomes the primary category when the item has none, else the
    // secondary one when it differs. A URL without a category logs "could
    // not parse catgory from url: %@" and changes nothing; a null URL does
    // nothing.
    static void parseCategoryIDFromItemURL(const QString& url, RZCItem& item);
    // The category that parseCategoryIDFromItemURL() would set; 0 when none.
    static qint64 categoryIDFromItemURL(const QString& url);
    // A non-empty list joined with ", " into `paymentMethods`.
    static void updatePaymentOptions(const QStringList& paymentMethods, RZCItem& item);
};
