#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

// The shipping terms of an item and their texts, filled in place by the
// item updater and the shipping-cost answers. Each accessor is indivisible
// under the summary's lock; the texts run on the main thread.
class RZCShippingSummary
{
public:
    // Shipping type codes (`type`).
    enum ShippingType : qint32
    {
        ShippingTypeNotSpecified = 0,
        ShippingTypeFlat = 1,
        ShippingTypeCalculated = 2,
        ShippingTypeFreight = 3,
        ShippingTypeFree = 4,
        ShippingTypeFlatDomesticCalculatedInternational = 5,
        ShippingTypeCalculatedDomesticFlatInternational = 6
    };

    // Zero or null everywhere; both shipping times -1 (not known).
    RZCShippingSummary() = default;
    RZCShippingSummary(const RZCShippingSummary&) = delete;
    RZCShippingSummary& operator=(const RZCShippingSummary&) = delete;

    qint32 type() const { return get(m_type); }
    void setType(qint32 type) { put(m_type, type); }
    QString serviceName() const { return get(m_serviceName); }
    void setServiceName(const QString& name) { put(m_serviceName, name); }
    // To the user's destination, from a shipping-cost answer; `currency`
    // set marks it as known.
    double cost() const { return get(m_cost); }
    void setCost(double cost) { put(m_cost, cost); }
    QString currency() const { return get(m_currency); }
    void setCurrency(const QString& currency) { put(m_currency, currency); }
    QStringList shipToLocations() const { return get(m_shipToLocations); }
    void setShipToLocations(const QStringList& locations) { put(m_shipToLocations, locations); }
    QStringList excludedShipToLocations() const { return get(m_excludedShipToLocations); }
    void setExcludedShipToLocations(const QStringList& locations)
    {
        put(m_excludedShipToLocations, locations);
    }
    double taxAmount() const { return get(m_taxAmount); }
    void setTaxAmount(double amount) { put(m_taxAmount, amount); }
    double taxPercent() const { return get(m_taxPercent); }
    void setTaxPercent(double percent) { put(m_taxPercent, percent); }
    QString taxState() const { return get(m_taxState); }
    void setTaxState(const QString& state) { put(m_taxState, state); }
    // Days; -1 when not known.
    qint64 shippingTimeMin() const { return get(m_shippingTimeMin); }
    void setShippingTimeMin(qint64 days) { put(m_shippingTimeMin, days); }
    qint64 shippingTimeMax() const { return get(m_shippingTimeMax); }
    void setShippingTimeMax(qint64 days) { put(m_shippingTimeMax, days); }
    QString paymentInstructions() const { return get(m_paymentInstructions); }
    void setPaymentInstructions(const QString& text) { put(m_paymentInstructions, text); }
    bool offersLocalPickup() const { return get(m_offersLocalPickup); }
    void setOffersLocalPickup(bool offers) { put(m_offersLocalPickup, offers); }

    // The user has a default postal code and the cost is known.
    bool available() const;
    bool freightShipping() const;
    // The cost with two decimals and no currency.
    QString humanReadableCost() const;
    QString humanReadableCostWithCurrency() const;
    // "To 10115, Germany": the default postal code and country.
    QString humanReadableDestinationString() const;
    // The codes as the current locale names them, joined with ", "; a code
    // it does not know ("Worldwide") stays as it is.
    QString humanReadableShipToLocations() const;
    QString humanReadableExcludedShipToLocations() const;
    // "<cost> (<destination>)" or "Free" when known; else "Freight - See
    // description", "Local Pickup" or "--".
    QString humanReadableSummary() const;

private:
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
    qint32 m_type = ShippingTypeNotSpecified;
    QString m_serviceName;
    double m_cost = 0;
    QString m_currency;
    QStringList m_shipToLocations;
    QStringList m_excludedShipToLocations;
    double m_taxAmount = 0;
    double m_taxPercent = 0;
    QString m_taxState;
    qint64 m_shippingTimeMin = -1;
    qint64 m_shippingTimeMax = -1;
    QString m_paymentInstructions;
    bool m_offersLocalPickup = false;
};

using RZCShippingSummaryPtr = std::shared_ptr<RZCShippingSummary>;
