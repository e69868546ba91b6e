#pragma once

#include "RZCEditStamp.h"

#include <MVKit/MVCollectionExtensions.h>
#include <platform/Coder.h>
#include <platform/Object.h>

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class EFItemFilter;
class RZCConditionFilter;
using RZCConditionFilterPtr = std::shared_ptr<RZCConditionFilter>;

// The item conditions a saved search accepts, as a bitmask (its hash and
// its whole coding). No condition and all conditions both mean any
// condition. Read and written whole (one atomic word) from any thread; the
// mask is kept (the saved-search file holds it), so a change stamps the
// filter (editStamp()).
class RZCConditionFilter : public qv::Object, public qv::Coding, public MVKeyValueCoding
{
public:
    enum Condition : quint32
    {
        IsNew = 0x01,
        IsNewOther = 0x02,
        IsNewWithDefects = 0x04,
        IsManufacturerRefurbished = 0x08,
        IsSellerRefurbished = 0x10,
        IsUsed = 0x20,
        IsNotWorking = 0x40,
        IsUnspecified = 0x80,
    };
    static constexpr quint32 kAllConditions = 0xFF;

    // Nothing enabled.
    RZCConditionFilter() = default;
    explicit RZCConditionFilter(quint32 mask) : m_mask(mask & kAllConditions) {}
    static QString staticClassName() { return QStringLiteral("RZCConditionFilter"); }

    // The popover's order: "isNew", "isUsed", "isUnspecified", "isNewOther",
    // "isNewWithDefects", "isSellerRefurbished", "isManufacturerRefurbished",
    // "isNotWorking".
    static QStringList allKeys();
    // The localised name of a key; "error!" for any other key.
    static QString displayNameForConditionKey(const QString& key);
    // The condition of a key; 0 for a key that names none.
    static quint32 conditionForKey(const QString& key);

    bool isEnabled(Condition c) const { return (m_mask.load() & c) != 0; }
    void setEnabled(Condition c, bool on);
    bool isNew() const { return isEnabled(IsNew); }
    bool isUsed() const { return isEnabled(IsUsed); }
    bool isUnspecified() const { return isEnabled(IsUnspecified); }
    bool isNewOther() const { return isEnabled(IsNewOther); }
    bool isNewWithDefects() const { return isEnabled(IsNewWithDefects); }
    bool isManufacturerRefurbished() const { return isEnabled(IsManufacturerRefurbished); }
    bool isSellerRefurbished() const { return isEnabled(IsSellerRefurbished); }
    bool isNotWorking() const { return isEnabled(IsNotWorking); }

    // The keys of allKeys() that are enabled, in that order.
    QStringList enabledKeys() const;
    void enableKeys(const QStringList& keys);
    void enableAll() { m_mask.exchange(kAllConditions, m_stamp); }

    // Flags by key, as Booleans; any other key is a programming error.
    QVariant valueForKey(const QString& key) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;

    // The bitmask, 0 to 255.
    quint32 hash() const { return m_mask.load(); }
    bool isEqual(const RZCConditionFilter& other) const { return hash() == other.hash(); }
    bool operator==(const RZCConditionFilter& other) const { return isEqual(other); }
    bool isRefined() const { return hash() != 0; }

    // The Finding filter "Condition" with the enabled conditions' values in
    // the order "1000", "1500", "1750", "2000", "2500", "3000", "7000",
    // "Unspecified"; none when nothing is enabled.
    std::shared_ptr<EFItemFilter> itemFilter() const;

    // One condition's name, "All Conditions", or "%lu Conditions". Enables
    // all conditions first when none is enabled.
    QString shortLocalizedDescription();

    // Through a keyed archive; the copy must equal the filter (programming
    // error "-[RZCConditionFilter copyWithZone:] copy not equal!").
    RZCConditionFilterPtr copy() const;

    // When the mask last changed (RZCEditStamp).
    quint64 editStamp() const { return m_stamp.stamp(); }

    QString className() const override { return staticClassName(); }
    // "hash": the bitmask as a number.
    void encodeWithCoder(qv::Coder& coder) const override;
    // Only the low eight bits of "hash" count; absent or not a number is 0.
    static qv::ObjectPtr initWithCoder(qv::Coder& coder);

private:
    RZCEditStamp m_stamp;
    RZCKeptAtomic<quint32> m_mask;
};
