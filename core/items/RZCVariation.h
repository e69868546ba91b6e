#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <mutex>

class EBayVariationType;
class ESVariationType;
class RZCVariation;
using RZCVariationPtr = std::shared_ptr<RZCVariation>;
using RZCVariationList = QList<RZCVariationPtr>;

// One variation of a multi-variation listing (a size, a colour), shared by
// reference. Each accessor is indivisible under the variation's lock.
class RZCVariation
{
public:
    RZCVariation() = default;
    // From a Shopping or a Trading variation record, by the same steps: SKU,
    // quantity, quantity sold, start price and its currency, and the
    // specifics that have a name and at least one value. The picture URLs
    // are left to the item updater.
    explicit RZCVariation(const ESVariationType& record);
    explicit RZCVariation(const EBayVariationType& record);
    RZCVariation(const RZCVariation&) = delete;
    RZCVariation& operator=(const RZCVariation&) = delete;

    QString sku() const { return get(m_sku); }
    void setSku(const QString& sku) { put(m_sku, sku); }
    qint64 quantity() const { return get(m_quantity); }
    void setQuantity(qint64 quantity) { put(m_quantity, quantity); }
    qint64 quantitySold() const { return get(m_quantitySold); }
    void setQuantitySold(qint64 quantitySold) { put(m_quantitySold, quantitySold); }
    // Entries {"name": text, "values": list of texts}, in record order.
    QVariantList specifics() const { return get(m_specifics); }
    void setSpecifics(const QVariantList& specifics) { put(m_specifics, specifics); }
    float price() const { return get(m_price); }
    void setPrice(float price) { put(m_price, price); }
    QString currencyCode() const { return get(m_currencyCode); }
    void setCurrencyCode(const QString& code) { put(m_currencyCode, code); }
    QStringList pictureURLs() const { return get(m_pictureURLs); }
    void setPictureURLs(const QStringList& urls) { put(m_pictureURLs, urls); }

    qint64 quantityLeft() const;

    // Main thread (they format with the item's shared formatters).
    // "More than 10 available" from 11 left unless the setting
    // "showExactQuantity" is on, else "<n> available".
    QString itemsAvailableString() const;
    // price x quantity in the variation's currency.
    QString humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(qint64 quantity) const;
    // "Size: M; Colour: Red,Blue; " ("" without specifics).
    QString specificsString() const;

private:
    template <typename Entry, typename Record> void fill(const Record& record);
    template <typename T> T get(const T& field) const
    {
        std::lock_guard lock(m_lock);
        return field;
    }
    template <typename T> void put(T& field, const T& value)
    {
        std::lock_guard lock(m_lock);
        field = value;
    }

    mutable std::mutex m_lock;
    QString m_sku;
    qint64 m_quantity = 0;
    qint64 m_quantitySold = 0;
    QVariantList m_specifics;
    float m_price = 0;
    QString m_currencyCode;
    QStringList m_pictureURLs;
};
