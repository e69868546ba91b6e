#pragma once

#include "RZCEditStamp.h"

#include <MVKit/MVCollectionExtensions.h>
#include <platform/Coder.h>
#include <platform/Guarded.h>
#include <platform/Object.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <memory>

class RZCSearchFilter;
using RZCSearchFilterPtr = std::shared_ptr<RZCSearchFilter>;

// The listing-type, "only", seller and location filters of a saved search.
// A search keeps an RZCAdvancedSearchFilter (below); the plain class is what
// a search without a filter in its archive gets, and what archives of old
// versions hold.
//
// The popover edits a filter on the main thread while Finding operations
// read it on theirs: every field is read and written whole (the flags are
// one atomic word, the lists and texts are guarded), so a reader sees old or
// new values, never torn ones. Every field is kept (the saved-search file
// holds it), so every change stamps the filter (editStamp()).
class RZCSearchFilter : public qv::Object, public qv::Coding, public MVKeyValueCoding
{
public:
    // The Boolean fields; the value is the field's bit in the packed word
    // "bools" of the advanced coding.
    enum Flag : quint64
    {
        FeaturedOnly = 1ull << 0,
        FreeShippingOnly = 1ull << 1,
        GetItFastOnly = 1ull << 2,
        LocalPickupOnly = 1ull << 3,
        CompletedListingsOnly = 1ull << 4,
        LotsOnly = 1ull << 5,
        TopRatedSellerOnly = 1ull << 6,
        WorldOfGoodOnly = 1ull << 7,
        IncludeAuctions = 1ull << 10,
        IncludeBuyItNow = 1ull << 11,
        IncludeClassifiedAds = 1ull << 12,
        PaypalOnly = 1ull << 13,
        // Advanced filters only.
        BestOfferOnly = 1ull << 24,
        CharityOnly = 1ull << 25,
        ExcludeImmediatePayment = 1ull << 26,
        ReturnsAcceptedOnly = 1ull << 27,
    };

    // Seller modes (excludeSellers).
    static constexpr qint64 kNoSellerFilter = 0;
    static constexpr qint64 kExcludeListedSellers = 1;
    static constexpr qint64 kOnlyListedSellers = 2;
    // Location modes (listedInLocatedInAvailableTo).
    static constexpr qint64 kAvailableTo = 0;
    static constexpr qint64 kLocatedIn = 1;

    // Every flag NO, both modes 0, no sellers.
    RZCSearchFilter();
    ~RZCSearchFilter() override;
    static QString staticClassName() { return QStringLiteral("RZCSearchFilter"); }

    // "includeAuctions", "includeBuyItNow", "includeClassifiedAds".
    static QStringList allItemTypeKeys();
    // The popover's twelve filters, in its order ("completedListingsOnly" is
    // not among them).
    static QStringList allOnlyKeys();
    // The localised name of a flag key; "error!" for any other key.
    static QString displayNameForSearchFilterKey(const QString& key);
    // The flag of a key; 0 for a key that names none.
    static quint64 flagForKey(const QString& key);

    bool flag(Flag flag) const { return (m_flags.load() & flag) != 0; }
    // On a plain filter the advanced flags stay NO (logged).
    void setFlag(Flag flag, bool on);
    // Whether the class has the flag (the advanced ones only on advanced filters).
    virtual bool hasFlag(quint64 flag) const;

    bool featuredOnly() const { return flag(FeaturedOnly); }
    void setFeaturedOnly(bool v) { setFlag(FeaturedOnly, v); }
    bool freeShippingOnly() const { return flag(FreeShippingOnly); }
    void setFreeShippingOnly(bool v) { setFlag(FreeShippingOnly, v); }
    bool getItFastOnly() const { return flag(GetItFastOnly); }
    void setGetItFastOnly(bool v) { setFlag(GetItFastOnly, v); }
    bool localPickupOnly() const { return flag(LocalPickupOnly); }
    void setLocalPickupOnly(bool v) { setFlag(LocalPickupOnly, v); }
    bool completedListingsOnly() const { return flag(CompletedListingsOnly); }
    void setCompletedListingsOnly(bool v) { setFlag(CompletedListingsOnly, v); }
    bool lotsOnly() const { return flag(LotsOnly); }
    void setLotsOnly(bool v) { setFlag(LotsOnly, v); }
    bool topRatedSellerOnly() const { return flag(TopRatedSellerOnly); }
    void setTopRatedSellerOnly(bool v) { setFlag(TopRatedSellerOnly, v); }
    bool worldOfGoodOnly() const { return flag(WorldOfGoodOnly); }
    void setWorldOfGoodOnly(bool v) { setFlag(WorldOfGoodOnly, v); }
    bool paypalOnly() const { return flag(PaypalOnly); }
    void setPaypalOnly(bool v) { setFlag(PaypalOnly, v); }
    bool includeAuctions() const { return flag(IncludeAuctions); }
    void setIncludeAuctions(bool v) { setFlag(IncludeAuctions, v); }
    bool includeBuyItNow() const { return flag(IncludeBuyItNow); }
    void setIncludeBuyItNow(bool v) { setFlag(IncludeBuyItNow, v); }
    bool includeClassifiedAds() const { return flag(IncludeClassifiedAds); }
    void setIncludeClassifiedAds(bool v) { setFlag(IncludeClassifiedAds, v); }

    // Seller mode: 0 none, 1 exclude the listed sellers, 2 only them.
    qint64 excludeSellers() const { return m_excludeSellers.load(); }
    void setExcludeSellers(qint64 mode) { m_excludeSellers.exchange(mode, m_stamp); }
    // Location mode for the search's country: 1 located in it, 0 available to it.
    qint64 listedInLocatedInAvailableTo() const { return m_locationMode.load(); }
    void setListedInLocatedInAvailableTo(qint64 mode) { m_locationMode.exchange(mode, m_stamp); }
    // eBay user IDs for the seller mode.
    QStringList sellers() const { return m_sellers.get(); }
    void setSellers(const QStringList& sellers) { m_sellers.set(sellers, m_stamp); }
    // The sellers joined with one blank; setting splits at blanks and keeps
    // the non-empty parts (an empty or blank text gives no sellers).
    QString includedSellersString() const;
    void setIncludedSellersString(const QString& text);

    // Flags and modes by field name, as numbers (the popover's check boxes);
    // "sellers" as a list of texts. On a plain filter the advanced flags
    // read NO. Any other key is a programming error.
    QVariant valueForKey(const QString& key) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;

    void changeKeysToEnabled(const QStringList& keys, bool enabled);
    // The given keys whose flag is YES, in the given order.
    QStringList enabledKeysFromKeys(const QStringList& keys) const;
    QStringList enabledItemTypeKeys() const { return enabledKeysFromKeys(allItemTypeKeys()); }
    QStringList enabledOnlyKeys() const { return enabledKeysFromKeys(allOnlyKeys()); }
    void enableAllItemTypes();

    // No enabled key: noneText; one: its display name; all possible keys:
    // allText; otherwise someFormat filled with the number of enabled keys.
    // No possible key, or a null text, is a programming error.
    static QString shortLocalizedDescriptionForEnabledKeys(
        const QStringList& enabledKeys, const QStringList& allPossibleKeys,
        const QString& allKeysSelectedLocalizedString, const QString& someKeysSelectedLocalizedFormatString,
        const QString& noKeysSelectedLocalizedString);
    // Turns all three item types on first when none is on.
    QString shortLocalizedItemTypeDescription();
    QString shortLocalizedOnlyDescription() const;

    // Whether the filter narrows a search: any flag but the auction and
    // buy-it-now types and the advanced ones, or a seller or location mode.
    bool isRefined() const;

    // A deep copy through a keyed archive: always an RZCAdvancedSearchFilter.
    RZCSearchFilterPtr copy() const;

    // When a field last changed (RZCEditStamp).
    quint64 editStamp() const { return m_stamp.stamp(); }

    QString className() const override { return staticClassName(); }
    QStringList classHierarchyForArchiver() const override;
    // The plain coding: the twelve flags, the two modes, the seller list.
    void encodeWithCoder(qv::Coder& coder) const override;
    static qv::ObjectPtr initWithCoder(qv::Coder& coder);

protected:
    // Reads the plain coding into this filter.
    void readPlainCoding(qv::Coder& coder);
    // A "sellers" value: a list of texts or a text of blank-separated IDs.
    void readSellers(const QVariant& value);
    quint64 flags() const { return m_flags.load(); }
    void orFlags(quint64 bits) { m_flags.fetchOr(bits, m_stamp); }

    RZCEditStamp m_stamp;

private:
    RZCKeptAtomic<quint64> m_flags;
    RZCKeptAtomic<qint64> m_excludeSellers;
    RZCKeptAtomic<qint64> m_locationMode;
    RZCKeptGuarded<QStringList> m_sellers;
};

class RZCAdvancedSearchFilter;
using RZCAdvancedSearchFilterPtr = std::shared_ptr<RZCAdvancedSearchFilter>;

// The filter a saved search keeps: the plain fields and four more flags,
// which are stored and synchronised but never sent to the Finding service.
// Coded as one packed word.
class RZCAdvancedSearchFilter : public RZCSearchFilter
{
public:
    RZCAdvancedSearchFilter();
    ~RZCAdvancedSearchFilter() override;
    static QString staticClassName() { return QStringLiteral("RZCAdvancedSearchFilter"); }

    bool hasFlag(quint64 flag) const override;

    bool bestOfferOnly() const { return flag(BestOfferOnly); }
    void setBestOfferOnly(bool v) { setFlag(BestOfferOnly, v); }
    bool charityOnly() const { return flag(CharityOnly); }
    void setCharityOnly(bool v) { setFlag(CharityOnly, v); }
    bool excludeImmediatePayment() const { return flag(ExcludeImmediatePayment); }
    void setExcludeImmediatePayment(bool v) { setFlag(ExcludeImmediatePayment, v); }
    bool returnsAcceptedOnly() const { return flag(ReturnsAcceptedOnly); }
    void setReturnsAcceptedOnly(bool v) { setFlag(ReturnsAcceptedOnly, v); }
    // Kept and coded only.
    QString listedInGlobalID() const { return m_listedInGlobalID.get(); }
    void setListedInGlobalID(const QString& id) { m_listedInGlobalID.set(id, m_stamp); }

    // The packed word: each flag's bit, the seller mode in bits 15-16, the
    // location mode in bits 17-18; every other bit 0.
    quint64 bools() const;

    QVariant valueForKey(const QString& key) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;

    QString className() const override { return staticClassName(); }
    QStringList classHierarchyForArchiver() const override;
    // "bools", "sellers" (as text) and "listedInGlobalID".
    void encodeWithCoder(qv::Coder& coder) const override;
    // Reads the packed coding, and the plain one of a filter archived as a
    // plain RZCSearchFilter: the modes come from the packed word only when
    // the archive holds one ("bools" or "hash"), a seller list stays a list.
    static qv::ObjectPtr initWithCoder(qv::Coder& coder);

private:
    RZCKeptGuarded<QString> m_listedInGlobalID;
};
