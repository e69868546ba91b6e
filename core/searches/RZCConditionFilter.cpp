/*
 * Translates one bitmask between its uses: keys for the interface and key-value access, display
 * names, the values of a Finding filter, and a number in an archive. Two constant tables drive
 * this, one in display order and one in Finding order, and both refer to the same condition bits.
 * A new condition needs an entry in each table, a bit in the enum and a wider kAllConditions.
 * Methods that build a list load the mask once, so a change from another thread can't mix two
 * states in one result.
 */
#include "RZCConditionFilter.h"

#include "RZCCodedValues.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <platform/Assert.h>
#include <xml-services/schema/Finding.h>

#include <array>

namespace {

// Ties a condition's key to its bit and to the untranslated display name, which is localised when
// it is asked for.
struct ConditionEntry
{
    const char* key;
    quint32 bit;
    const char* displayName;
};

// The popover's order.
constexpr std::array<ConditionEntry, 8> kConditions = {{
    {"isNew", RZCConditionFilter::IsNew, "New"},
    {"isUsed", RZCConditionFilter::IsUsed, "Used"},
    {"isUnspecified", RZCConditionFilter::IsUnspecified, "Unspecified"},
    {"isNewOther", RZCConditionFilter::IsNewOther, "New (Other)"},
    {"isNewWithDefects", RZCConditionFilter::IsNewWithDefects, "New With Defects"},
    {"isSellerRefurbished", RZCConditionFilter::IsSellerRefurbished, "Seller refurbished"},
    {"isManufacturerRefurbished", RZCConditionFilter::IsManufacturerRefurbished, "Manufacturer refurbished"},
    {"isNotWorking", RZCConditionFilter::IsNotWorking, "For parts or not working"},
}};

// The order the Finding filter lists its values in.
constexpr std::array<std::pair<quint32, const char*>, 8> kFindingValues = {{
    {RZCConditionFilter::IsNew, "1000"},
    {RZCConditionFilter::IsNewOther, "1500"},
    {RZCConditionFilter::IsNewWithDefects, "1750"},
    {RZCConditionFilter::IsManufacturerRefurbished, "2000"},
    {RZCConditionFilter::IsSellerRefurbished, "2500"},
    {RZCConditionFilter::IsUsed, "3000"},
    {RZCConditionFilter::IsNotWorking, "7000"},
    {RZCConditionFilter::IsUnspecified, "Unspecified"},
}};

// The archive key; encodeWithCoder and initWithCoder must agree on it, and changing it would make
// existing archives read as mask 0.
const QString kHash = QStringLiteral("hash");

// Compares the whole key, case included; null tells the caller that the key is unknown, and each
// caller decides whether that is an error.
const ConditionEntry* entryForKey(const QString& key)
{
    for (const ConditionEntry& e : kConditions)
        if (key == QLatin1String(e.key))
            return &e;
    return nullptr;
}

} // namespace

QStringList RZCConditionFilter::allKeys()
{
    QStringList keys;
    for (const ConditionEntry& e : kConditions)
        keys.append(QString::fromLatin1(e.key));
    return keys;
}

QString RZCConditionFilter::displayNameForConditionKey(const QString& key)
{
    if (const ConditionEntry* e = entryForKey(key))
        return MVLocalizedString(QString::fromLatin1(e->displayName));
    return QStringLiteral("error!");
}

// Quiet on an unknown key, unlike valueForKey and setValueForKey, which raise an assertion.
quint32 RZCConditionFilter::conditionForKey(const QString& key)
{
    const ConditionEntry* e = entryForKey(key);
    return e ? e->bit : 0;
}

// Changes one bit by a combined read and write, so two threads switching different conditions
// don't undo each other. Switching off IsUsed in 0x21 computes 0x21 & ~0x20 and leaves 0x01, which
// is IsNew.
void RZCConditionFilter::setEnabled(Condition c, bool on)
{
    if (on)
        m_mask.fetchOr(c, m_stamp);
    else
        m_mask.fetchAnd(~quint32(c), m_stamp);
}

QStringList RZCConditionFilter::enabledKeys() const
{
    const quint32 mask = hash();
    QStringList keys;
    for (const ConditionEntry& e : kConditions)
        if (mask & e.bit)
            keys.append(QString::fromLatin1(e.key));
    return keys;
}

// Adds to the conditions already enabled and clears none. An unknown key raises an assertion, by
// which time the keys before it have taken effect.
void RZCConditionFilter::enableKeys(const QStringList& keys)
{
    for (const QString& key : keys)
        setValueForKey(true, key);
}

QVariant RZCConditionFilter::valueForKey(const QString& key) const
{
    const ConditionEntry* e = entryForKey(key);
    if (!e)
        qv::raiseAssertion(QStringLiteral("%1 has no key %2").arg(className(), key));
    return isEnabled(Condition(e->bit));
}

void RZCConditionFilter::setValueForKey(const QVariant& value, const QString& key)
{
    const ConditionEntry* e = entryForKey(key);
    if (!e)
        qv::raiseAssertion(QStringLiteral("%1 has no key %2").arg(className(), key));
    setEnabled(Condition(e->bit), value.toBool());
}

// The order comes from kFindingValues, not from the popover. Mask 0x22 gives "1500", "3000", while
// enabledKeys() lists "isUsed" before "isNewOther". A null result means there is no condition to
// filter by.
std::shared_ptr<EFItemFilter> RZCConditionFilter::itemFilter() const
{
    const quint32 mask = hash();
    if (mask == 0)
        return nullptr;
    auto filter = EFItemFilter::itemFilter();
    filter->setName(QStringLiteral("Condition"));
    for (const auto& [bit, value] : kFindingValues)
        if (mask & bit)
            filter->addValue(QString::fromLatin1(value));
    return filter;
}

QString RZCConditionFilter::shortLocalizedDescription()
{
    // Describing an empty filter changes it: the mask goes from 0 to 0xFF, and the text is then
    // "All Conditions". This is why the method isn't const.
    if (hash() == 0)
        enableAll();
    const QStringList keys = enabledKeys();
    if (keys.size() == 1)
        return displayNameForConditionKey(keys.first());
    if (hash() == kAllConditions)
        return MVLocalizedString(QStringLiteral("All Conditions"));
    // Reached with two to seven conditions; mask 0x21 gives "2 Conditions". The count is cast to a
    // 64-bit unsigned number for the format.
    return mvFormat(MVLocalizedString(QStringLiteral("%lu Conditions")), quint64(keys.size()));
}

RZCConditionFilterPtr RZCConditionFilter::copy() const
{
    auto copied = qv::objectCast<RZCConditionFilter>(rzc::coded::keyedArchiveCopy(*this));
    // The null test comes first because a failed archive, or an object of another class, leaves
    // nothing to compare.
    QV_ASSERT_TEXT(copied && copied->isEqual(*this),
                   QStringLiteral("-[RZCConditionFilter copyWithZone:] copy not equal!"));
    return copied;
}

void RZCConditionFilter::encodeWithCoder(qv::Coder& coder) const
{
    // Written as an unsigned 64-bit number, which matches the toULongLong() used for reading.
    coder.encodeObject(QVariant::fromValue(quint64(hash())), kHash);
}

qv::ObjectPtr RZCConditionFilter::initWithCoder(qv::Coder& coder)
{
    // An invalid variant converts to 0, so a missing or mistyped value yields a filter with
    // nothing enabled. Higher bits are cut before narrowing: 0x101 becomes 0x01.
    const QVariant hash = rzc::coded::number(coder, kHash, staticClassName());
    return std::make_shared<RZCConditionFilter>(quint32(hash.toULongLong() & kAllConditions));
}
