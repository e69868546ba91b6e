/*
 * Builds the display texts for an item's shipping terms from the summary's fields and the user's
 * preferences. The methods here read fields through the accessors, which each take the
 * non-recursive m_lock, so none of them may hold that lock itself. The summary text chooses
 * between the others by what is known.
 */
#include "RZCShippingSummary.h"

#include "RZCItem.h"
#include "RZCItemTexts.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <core/operations/RZCPreferencesManager.h>

namespace {

QString defaultPostalCode()
{
    // Without preferences the postal code is empty, which makes available() false.
    const auto prefs = RZCItemTexts::preferences();
    return prefs ? prefs->defaultPostalCode() : QString();
}

QString locationNames(const QStringList& codes)
{
    QStringList names;
    for (const QString& code : codes) {
        const QString name = RZCCountryDisplayName(code);
        names.append(name.isEmpty() ? code : name);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

bool RZCShippingSummary::available() const
{
    // The currency is tested rather than the cost, because a cost of 0 may mean either free or not
    // yet set.
    return !defaultPostalCode().isEmpty() && !currency().isEmpty();
}

bool RZCShippingSummary::freightShipping() const
{
    return type() == ShippingTypeFreight;
}

QString RZCShippingSummary::humanReadableCost() const
{
    return RZCItem::numberFormatterForCurrency(QString()).stringFromNumber(cost());
}

QString RZCShippingSummary::humanReadableCostWithCurrency() const
{
    return RZCItem::numberFormatterForCurrency(currency()).stringFromNumber(cost());
}

QString RZCShippingSummary::humanReadableDestinationString() const
{
    const auto prefs = RZCItemTexts::preferences();
    const QString postalCode = prefs ? prefs->defaultPostalCode() : QString();
    const QString countryCode = prefs ? prefs->defaultCountryAbb() : QString();
    // Falls back to the bare country code below when the locale has no name for it.
    const QString country = RZCCountryDisplayName(countryCode);
    return MVLocalizedString(QStringLiteral("To")) +
           mvFormat(" %@, %@", postalCode, country.isEmpty() ? countryCode : country);
}

QString RZCShippingSummary::humanReadableShipToLocations() const
{
    return locationNames(shipToLocations());
}

QString RZCShippingSummary::humanReadableExcludedShipToLocations() const
{
    return locationNames(excludedShipToLocations());
}

QString RZCShippingSummary::humanReadableSummary() const
{
    if (available()) {
        // Zero reads as free only inside this branch; outside it, 0 may be just the initial value.
        if (cost() == 0)
            return MVLocalizedString(QStringLiteral("Free"));
        const QString destination = humanReadableDestinationString();
        if (destination.isEmpty())
            return humanReadableCostWithCurrency();
        return mvFormat("%@ (%@)", humanReadableCostWithCurrency(), destination);
    }
    // Freight is tested before pickup, so a freight listing that also offers pickup shows the
    // freight text.
    if (freightShipping())
        return MVLocalizedString(QStringLiteral("Freight - See description"));
    if (offersLocalPickup())
        return MVLocalizedString(QStringLiteral("Local Pickup"));
    return QStringLiteral("--");
}
