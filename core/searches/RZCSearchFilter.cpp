/*
 * Keeps the on/off choices of a search filter as bits of one word and makes them reachable by text
 * key through one table. Reading and setting by key, the display names and the plain coding all
 * use that table, while the masks say which flags a class supports. The advanced filter supports
 * more flags and adds listedInGlobalID. The plain filter archives one bool per flag, the advanced
 * one packs its flags and both modes into a single number, and the advanced reader accepts either
 * form.
 */
#include "RZCSearchFilter.h"

#include "RZCCodedValues.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/VariantKinds.h>

#include <array>

namespace {

// Ties a flag's bit to its key, which is also its name in plain archives, and to its display text.
struct FlagEntry
{
    const char* key;
    quint64 flag;
    // The text handed to MVLocalizedString, so a changed wording also changes what is looked up
    // there.
    const char* displayName;
};

// In declaration order: the first twelve are the plain coding's order.
constexpr std::array<FlagEntry, 16> kFlags = {{
    {"featuredOnly", RZCSearchFilter::FeaturedOnly, "Featured Only"},
    {"freeShippingOnly", RZCSearchFilter::FreeShippingOnly, "Free Shipping Only"},
    {"getItFastOnly", RZCSearchFilter::GetItFastOnly, "Get It Fast Only"},
    {"localPickupOnly", RZCSearchFilter::LocalPickupOnly, "Local Pickup Only"},
    {"completedListingsOnly", RZCSearchFilter::CompletedListingsOnly, "Completed Listings Only"},
    {"lotsOnly", RZCSearchFilter::LotsOnly, "Lots Only"},
    {"topRatedSellerOnly", RZCSearchFilter::TopRatedSellerOnly, "Top Rated Seller Only"},
    {"worldOfGoodOnly", RZCSearchFilter::WorldOfGoodOnly, "World Of Good Only"},
    {"paypalOnly", RZCSearchFilter::PaypalOnly, "PayPal Only"},
    {"includeAuctions", RZCSearchFilter::IncludeAuctions, "Auctions"},
    {"includeBuyItNow", RZCSearchFilter::IncludeBuyItNow, "BuyItNow"},
    {"includeClassifiedAds", RZCSearchFilter::IncludeClassifiedAds, "Classified Ads"},
    {"bestOfferOnly", RZCSearchFilter::BestOfferOnly, "Best Offer Only"},
    {"charityOnly", RZCSearchFilter::CharityOnly, "Charity Only"},
    {"excludeImmediatePayment", RZCSearchFilter::ExcludeImmediatePayment, "Exclude Immediate Payment"},
    {"returnsAcceptedOnly", RZCSearchFilter::ReturnsAcceptedOnly, "Returns Accepted Only"},
}};
// The plain coding loops over this many rows from the top. A new row put among them would push
// includeClassifiedAds, the twelfth, out of the plain archive.
constexpr size_t kPlainFlagCount = 12;

// Must name the same flags as the first twelve rows of the table.
constexpr quint64 kPlainFlags = RZCSearchFilter::FeaturedOnly | RZCSearchFilter::FreeShippingOnly |
                                RZCSearchFilter::GetItFastOnly | RZCSearchFilter::LocalPickupOnly |
                                RZCSearchFilter::CompletedListingsOnly | RZCSearchFilter::LotsOnly |
                                RZCSearchFilter::TopRatedSellerOnly | RZCSearchFilter::WorldOfGoodOnly |
                                RZCSearchFilter::IncludeAuctions | RZCSearchFilter::IncludeBuyItNow |
                                RZCSearchFilter::IncludeClassifiedAds | RZCSearchFilter::PaypalOnly;
// Only the advanced filter supports these; the plain coding has no place for them.
constexpr quint64 kAdvancedFlags = RZCSearchFilter::BestOfferOnly | RZCSearchFilter::CharityOnly |
                                   RZCSearchFilter::ExcludeImmediatePayment |
                                   RZCSearchFilter::ReturnsAcceptedOnly;
// Older versions kept the world-of-good flag in bit 14 as well.
constexpr quint64 kFormerWorldOfGoodBit = 1ull << 14;
// In the packed number the seller mode takes bits 15 and 16 and the location mode bits 17 and 18,
// so a new flag must stay clear of these four bits.
constexpr int kSellerModeShift = 15;
constexpr int kLocationModeShift = 17;

const QString kExcludeSellers = QStringLiteral("excludeSellers");
const QString kLocationMode = QStringLiteral("listedInLocatedInAvailableTo");
const QString kSellers = QStringLiteral("sellers");
const QString kBools = QStringLiteral("bools");
// Only read in this code; encodeWithCoder writes the packed number under kBools.
const QString kHash = QStringLiteral("hash");
const QString kListedInGlobalID = QStringLiteral("listedInGlobalID");

// The pointer leads into the constant table and stays valid for the whole run. An unknown key
// gives null, which each caller handles in its own way.
const FlagEntry* entryForKey(const QString& key)
{
    for (const FlagEntry& e : kFlags)
        if (key == QLatin1String(e.key))
            return &e;
    return nullptr;
}

// Marked as not returning, which is why valueForKey can end with this call and no return value.
[[noreturn]] void unknownKey(const QString& className, const QString& key)
{
    qv::raiseAssertion(QStringLiteral("%1 has no key %2").arg(className, key));
}

} // namespace

RZCSearchFilter::RZCSearchFilter() = default;
RZCSearchFilter::~RZCSearchFilter() = default;

QStringList RZCSearchFilter::allItemTypeKeys()
{
    return {QStringLiteral("includeAuctions"), QStringLiteral("includeBuyItNow"),
            QStringLiteral("includeClassifiedAds")};
}

// completedListingsOnly is not in the list, so it does not count towards the number of filters
// shown. The keys of the advanced flags are in it for plain filters too, where valueForKey answers
// false.
QStringList RZCSearchFilter::allOnlyKeys()
{
    return {QStringLiteral("featuredOnly"),
            QStringLiteral("freeShippingOnly"),
            QStringLiteral("getItFastOnly"),
            QStringLiteral("localPickupOnly"),
            QStringLiteral("lotsOnly"),
            QStringLiteral("topRatedSellerOnly"),
            QStringLiteral("worldOfGoodOnly"),
            QStringLiteral("paypalOnly"),
            QStringLiteral("bestOfferOnly"),
            QStringLiteral("charityOnly"),
            QStringLiteral("returnsAcceptedOnly"),
            QStringLiteral("excludeImmediatePayment")};
}

// An unknown key gives a visible text here, where valueForKey and setValueForKey raise an
// assertion.
QString RZCSearchFilter::displayNameForSearchFilterKey(const QString& key)
{
    if (const FlagEntry* e = entryForKey(key))
        return MVLocalizedString(QString::fromLatin1(e->displayName));
    return QStringLiteral("error!");
}

// Callers must test for 0 before they go on, because hasFlag(0) is true.
quint64 RZCSearchFilter::flagForKey(const QString& key)
{
    const FlagEntry* e = entryForKey(key);
    return e ? e->flag : 0;
}

// Tells whether this class supports the flag, not whether it is switched on. For several bits at
// once, all of them must be supported.
bool RZCSearchFilter::hasFlag(quint64 flag) const
{
    return (flag & kPlainFlags) == flag;
}

void RZCSearchFilter::setFlag(Flag flag, bool on)
{
    // Without this test a plain filter could hold a bit that its archive form cannot write and
    // that would be lost on the next copy.
    if (!hasFlag(flag)) {
        MVLogError("%@ has no flag %lx; left NO", className(), quint64(flag));
        return;
    }
    if (on)
        m_flags.fetchOr(flag, m_stamp);
    else
        m_flags.fetchAnd(~quint64(flag), m_stamp);
}

QString RZCSearchFilter::includedSellersString() const
{
    return sellers().join(QLatin1Char(' '));
}

// Spaces at the ends and in a row are dropped: " bob  amy" gives bob and amy. A seller name must
// not contain a space, or it comes back as two sellers.
void RZCSearchFilter::setIncludedSellersString(const QString& text)
{
    setSellers(text.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

QVariant RZCSearchFilter::valueForKey(const QString& key) const
{
    // A known flag this class does not support reads as false and raises nothing, so the full key
    // lists work on plain filters as well.
    if (const FlagEntry* e = entryForKey(key))
        return hasFlag(e->flag) ? flag(Flag(e->flag)) : false;
    if (key == kExcludeSellers)
        return excludeSellers();
    if (key == kLocationMode)
        return listedInLocatedInAvailableTo();
    if (key == kSellers)
        return sellers();
    unknownKey(className(), key);
}

void RZCSearchFilter::setValueForKey(const QVariant& value, const QString& key)
{
    // For a flag the class does not support, setFlag logs an error and leaves it off; only a key
    // found nowhere raises.
    if (const FlagEntry* e = entryForKey(key))
        setFlag(Flag(e->flag), value.toBool());
    else if (key == kExcludeSellers)
        setExcludeSellers(value.toLongLong());
    else if (key == kLocationMode)
        setListedInLocatedInAvailableTo(value.toLongLong());
    else if (key == kSellers)
        setSellers(value.toStringList());
    else
        unknownKey(className(), key);
}

// Keys are applied one by one, so when an unknown key raises, those before it have already been
// changed.
void RZCSearchFilter::changeKeysToEnabled(const QStringList& keys, bool enabled)
{
    for (const QString& key : keys)
        setValueForKey(enabled, key);
}

// The result follows the order of the given keys, not the order of the table.
QStringList RZCSearchFilter::enabledKeysFromKeys(const QStringList& keys) const
{
    QStringList out;
    for (const QString& key : keys)
        if (valueForKey(key).toBool())
            out.append(key);
    return out;
}

void RZCSearchFilter::enableAllItemTypes()
{
    changeKeysToEnabled(allItemTypeKeys(), true);
}

// Only the numbers of keys are compared, so the enabled keys must come from the possible ones
// without repeats. With 12 possible keys, none gives the "none" text, one gives that key's name,
// 12 give the "all" text and 3 fill the format with 3.
QString RZCSearchFilter::shortLocalizedDescriptionForEnabledKeys(
    const QStringList& enabledKeys, const QStringList& allPossibleKeys,
    const QString& allKeysSelectedLocalizedString, const QString& someKeysSelectedLocalizedFormatString,
    const QString& noKeysSelectedLocalizedString)
{
    QV_ASSERT_TEXT(!allPossibleKeys.isEmpty(), QStringLiteral("method needs at least one possible key!"));
    // Only null texts are refused here; an empty text passes.
    QV_ASSERT_PARAM(!allKeysSelectedLocalizedString.isNull(), "allKeysSelectedLocalizedString");
    QV_ASSERT_PARAM(!someKeysSelectedLocalizedFormatString.isNull(), "someKeysSelectedLocalizedFormatString");
    QV_ASSERT_PARAM(!noKeysSelectedLocalizedString.isNull(), "noKeysSelectedLocalizedString");
    if (enabledKeys.isEmpty())
        return noKeysSelectedLocalizedString;
    // Tested before the "all" case, so a single possible key that is enabled shows its own name.
    if (enabledKeys.size() == 1)
        return displayNameForSearchFilterKey(enabledKeys.first());
    if (enabledKeys.size() == allPossibleKeys.size())
        return allKeysSelectedLocalizedString;
    return mvFormat(someKeysSelectedLocalizedFormatString, qint64(enabledKeys.size()));
}

QString RZCSearchFilter::shortLocalizedItemTypeDescription()
{
    // Describing has a side effect: a filter with no item type gets all of them switched on, which
    // is why this method is not const.
    if (enabledItemTypeKeys().isEmpty())
        enableAllItemTypes();
    return shortLocalizedDescriptionForEnabledKeys(enabledItemTypeKeys(), allItemTypeKeys(),
                                                   MVLocalizedString(QStringLiteral("All Item Types")),
                                                   MVLocalizedString(QStringLiteral("%d Item Types")),
                                                   MVLocalizedString(QStringLiteral("All Item Types")));
}

QString RZCSearchFilter::shortLocalizedOnlyDescription() const
{
    const QStringList all = allOnlyKeys();
    const QString some = MVLocalizedString(QStringLiteral("%d Filters"));
    // The "all" text uses the same format as the "some" text, so with every key on it reads "12
    // Filters".
    return shortLocalizedDescriptionForEnabledKeys(enabledOnlyKeys(), all, mvFormat(some, qint64(all.size())),
                                                   some, MVLocalizedString(QStringLiteral("No Filters")));
}

bool RZCSearchFilter::isRefined() const
{
    // Auctions and Buy It Now do not count as refining, classified ads do.
    constexpr quint64 refining = FeaturedOnly | FreeShippingOnly | GetItFastOnly | LocalPickupOnly |
                                 CompletedListingsOnly | LotsOnly | TopRatedSellerOnly | WorldOfGoodOnly |
                                 PaypalOnly | IncludeClassifiedAds;
    // A mode counts through its low two bits, the part the packed form can store. Seller names
    // without a seller mode do not count.
    return (flags() & refining) != 0 || (excludeSellers() & 3) != 0 ||
           (listedInLocatedInAvailableTo() & 3) != 0;
}

RZCSearchFilterPtr RZCSearchFilter::copy() const
{
    // The copy goes through an archive, so it holds exactly what the coding writes and shares
    // nothing with the original. Under the rule set by RZCRegisterSearchArchiveClasses a plain
    // filter comes back as an RZCAdvancedSearchFilter, which still fits the cast because it is a
    // subclass.
    auto copied = qv::objectCast<RZCSearchFilter>(rzc::coded::keyedArchiveCopy(*this));
    QV_ASSERT_TEXT(copied != nullptr, QStringLiteral("%1 could not be copied").arg(className()));
    return copied;
}

QStringList RZCSearchFilter::classHierarchyForArchiver() const
{
    return {staticClassName(), QStringLiteral("NSObject")};
}

void RZCSearchFilter::encodeWithCoder(qv::Coder& coder) const
{
    // The word is read once, so all the bools written below belong to the same state.
    const quint64 word = flags();
    for (size_t i = 0; i < kPlainFlagCount; ++i)
        coder.encodeBool((word & kFlags[i].flag) != 0, QLatin1String(kFlags[i].key));
    coder.encodeInteger(excludeSellers(), kExcludeSellers);
    coder.encodeInteger(listedInLocatedInAvailableTo(), kLocationMode);
    coder.encodeObject(QVariant(sellers()), kSellers);
}

// Plain archives hold the sellers as a list, packed ones as one text with spaces, and both arrive
// here. A missing value or one of another kind leaves the sellers unchanged; the latter is logged.
void RZCSearchFilter::readSellers(const QVariant& value)
{
    if (!value.isValid())
        return;
    if (qv::isStringVariant(value))
        setIncludedSellersString(value.toString());
    else if (value.metaType().id() == QMetaType::QVariantList ||
             value.metaType().id() == QMetaType::QStringList)
        setSellers(rzc::coded::strings(value.toList(), className(), kSellers));
    else
        rzc::coded::logWrongKind(className(), kSellers, value, QStringLiteral("list or text"));
}

void RZCSearchFilter::readPlainCoding(qv::Coder& coder)
{
    quint64 word = 0;
    for (size_t i = 0; i < kPlainFlagCount; ++i)
        if (coder.decodeBoolForKey(QLatin1String(kFlags[i].key)))
            word |= kFlags[i].flag;
    // The bits are added to those already set and none is cleared, so this is meant for a newly
    // made filter.
    orFlags(word);
    setExcludeSellers(coder.decodeIntegerForKey(kExcludeSellers));
    setListedInLocatedInAvailableTo(coder.decodeIntegerForKey(kLocationMode));
    readSellers(rzc::coded::any(coder, kSellers));
}

qv::ObjectPtr RZCSearchFilter::initWithCoder(qv::Coder& coder)
{
    auto filter = std::make_shared<RZCSearchFilter>();
    filter->readPlainCoding(coder);
    return filter;
}

// ------------------------------------------------------------- advanced

RZCAdvancedSearchFilter::RZCAdvancedSearchFilter() = default;
RZCAdvancedSearchFilter::~RZCAdvancedSearchFilter() = default;

bool RZCAdvancedSearchFilter::hasFlag(quint64 flag) const
{
    return (flag & (kPlainFlags | kAdvancedFlags)) == flag;
}

// Seller mode 2 and location mode 1 add 65536 and 131072, together 196608, to the flag bits.
// Without the & 3 a seller mode of 4 would land in bit 17 and read back as a location mode.
quint64 RZCAdvancedSearchFilter::bools() const
{
    return (flags() & (kPlainFlags | kAdvancedFlags)) | (quint64(excludeSellers() & 3) << kSellerModeShift) |
           (quint64(listedInLocatedInAvailableTo() & 3) << kLocationModeShift);
}

QVariant RZCAdvancedSearchFilter::valueForKey(const QString& key) const
{
    // The one key of its own is tested first; everything else, including the failure for unknown
    // keys, is left to the plain filter.
    if (key == kListedInGlobalID)
        return listedInGlobalID();
    return RZCSearchFilter::valueForKey(key);
}

void RZCAdvancedSearchFilter::setValueForKey(const QVariant& value, const QString& key)
{
    if (key == kListedInGlobalID)
        setListedInGlobalID(value.toString());
    else
        RZCSearchFilter::setValueForKey(value, key);
}

QStringList RZCAdvancedSearchFilter::classHierarchyForArchiver() const
{
    return {staticClassName(), RZCSearchFilter::staticClassName(), QStringLiteral("NSObject")};
}

void RZCAdvancedSearchFilter::encodeWithCoder(qv::Coder& coder) const
{
    coder.encodeObject(QVariant::fromValue(bools()), kBools);
    // Written as one text, which readSellers splits again at the spaces.
    coder.encodeObject(includedSellersString(), kSellers);
    coder.encodeObject(rzc::coded::textOrAbsent(listedInGlobalID()), kListedInGlobalID);
}

qv::ObjectPtr RZCAdvancedSearchFilter::initWithCoder(qv::Coder& coder)
{
    auto filter = std::make_shared<RZCAdvancedSearchFilter>();
    // A filter archived as a plain one holds the plain keys; a packed one
    // holds none of them, so they read as NO and 0 here.
    filter->readPlainCoding(coder);
    const QString owner = staticClassName();
    const QVariant bools = rzc::coded::number(coder, kBools, owner);
    const QVariant hash = rzc::coded::number(coder, kHash, owner);
    // Skipped when neither number is there. Otherwise the modes just read from a plain archive
    // would be overwritten with 0.
    if (bools.isValid() || hash.isValid()) {
        const quint64 word =
            (bools.isValid() ? bools.toULongLong() : 0) | (hash.isValid() ? hash.toULongLong() : 0);
        // The mask keeps the mode bits and unknown bits out of the flag word. A word with only bit
        // 14 set still gives WorldOfGoodOnly through the test below.
        quint64 set = word & (kPlainFlags | kAdvancedFlags);
        if (word & kFormerWorldOfGoodBit)
            set |= WorldOfGoodOnly;
        filter->orFlags(set);
        // Undoes the packing of bools(): 196608 shifted right by 15 is 6, and 6 & 3 gives seller
        // mode 2; shifted by 17 it gives location mode 1.
        filter->setExcludeSellers(qint64((word >> kSellerModeShift) & 3));
        filter->setListedInLocatedInAvailableTo(qint64((word >> kLocationModeShift) & 3));
    }
    filter->setListedInGlobalID(rzc::coded::string(coder, kListedInGlobalID, owner));
    return filter;
}
