/*
 * Copies a variation out of a Shopping or Trading record and derives its display texts. Both
 * constructors go through one template, which works because the two schemas share accessor names
 * and differ in the entry type passed in. The text methods read through the locking accessors and
 * so must not hold m_lock.
 */
#include "RZCVariation.h"

#include "RZCItem.h"
#include "RZCItemTexts.h"

#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

template <typename Entry, typename Record> void RZCVariation::fill(const Record& record)
{
    QVariantList specifics;
    if (const auto list = record.variationSpecifics(); list && list->nameValueLists()) {
        const MVArrayPtr& entries = list->nameValueLists();
        for (qsizetype i = 0; i < entries->count(); ++i) {
            const auto entry = entries->template objectAt<Entry>(i);
            // Skips entries that could not be shown as a name with values.
            if (!entry || entry->name().isEmpty() || !entry->values() || entry->values()->isEmpty())
                continue;
            QStringList values;
            for (qsizetype v = 0; v < entry->values()->count(); ++v)
                values.append(entry->values()->stringAt(v));
            specifics.append(
                QVariantMap{{QStringLiteral("name"), entry->name()}, {QStringLiteral("values"), values}});
        }
    }
    const auto startPrice = record.startPrice();
    const auto sellingStatus = record.sellingStatus();
    // Taken after the record has been read, so the lock covers just the field assignments.
    std::lock_guard lock(m_lock);
    m_sku = record.sKU();
    m_quantity = record.quantity();
    m_quantitySold = sellingStatus ? sellingStatus->quantitySold() : 0;
    // Without a start price, the price is 0 and the currency empty.
    m_price = startPrice ? float(startPrice->contents()) : 0;
    m_currencyCode = startPrice ? startPrice->currencyID() : QString();
    m_specifics = specifics;
}

RZCVariation::RZCVariation(const ESVariationType& record)
{
    fill<ESNameValueListType>(record);
}

RZCVariation::RZCVariation(const EBayVariationType& record)
{
    fill<EBayNameValueListType>(record);
}

qint64 RZCVariation::quantityLeft() const
{
    std::lock_guard lock(m_lock);
    // Reads both counts under one lock so they belong together: 10 listed and 3 sold give 7.
    // Calling quantity() here would lock the mutex twice.
    return m_quantity - m_quantitySold;
}

QString RZCVariation::itemsAvailableString() const
{
    return RZCItemTexts::itemsAvailable(quantityLeft());
}

QString RZCVariation::humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(qint64 quantity) const
{
    const float total = price() * float(quantity);
    return RZCItem::numberFormatterForCurrency(currencyCode()).stringFromNumber(total);
}

QString RZCVariation::specificsString() const
{
    QString text;
    // Iterates over a copy, so a concurrent setSpecifics() cannot disturb the loop.
    for (const QVariant& entry : specifics()) {
        const QVariantMap map = entry.toMap();
        text += map.value(QStringLiteral("name")).toString() + QStringLiteral(": ") +
                map.value(QStringLiteral("values")).toStringList().join(u',') + QStringLiteral("; ");
    }
    return text;
}
