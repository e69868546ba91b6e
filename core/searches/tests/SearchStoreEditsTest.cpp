// The saved-search file is archived only when something it holds changed
// since it was last read or written: every edit of a search, of its filters
// and of the store's entries is written by the next save, and what only
// runs or is shown is not.
#include "SearchStoreTestSupport.h"

#include <core/searches/RZCSavedSearchImport.h>
#include <core/searches/RZCSearchStorage.h>
#include <platform/Clock.h>
#include <platform/KeyedArchiver.h>

#include <QMetaProperty>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace searchstore;

namespace {

const QString kEdited = QStringLiteral("EDIT-1");
const QString kOther = QStringLiteral("KEEP-2");

// What a store holds as its file would hold it: each entry with its
// search's current unread count, archived.
QByteArray contentOf(const RZCSearchRequestManager& store)
{
    const QVariantMap dictionary = store.searchRequestDictionary();
    QVariantMap root;
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        QVariantMap entry = it.value().toMap();
        const auto search = qv::objectCast<RZCSearchRequest>(entry.value(kRZCSynchronizerKeySearchReq));
        entry.insert(kRZCSynchronizerKeyUnread, quint64(search ? search->unreadCount() : 0));
        root.insert(it.key(), entry);
    }
    return qv::KeyedArchiver::archivedDataWithRootObject(root);
}

// One change to a store freshly read from its file; `kept` when the file
// holds what it changes.
struct Edit
{
    QString name;
    std::function<void(RZCSearchRequestManager&, RZCSearchRequest&)> change;
    bool kept = true;
};

// A value other than `current` for a property of a search.
QVariant otherValue(const QMetaProperty& property, const QVariant& current)
{
    const QString key = QString::fromLatin1(property.name());
    // Each property is set once, from what the file held.
    if (key == QLatin1String("aspectSets"))
        return QVariantMap{{QStringLiteral("Brand"), QVariantList{QStringLiteral("Zeiss"), QStringLiteral("Leitz")}}};
    if (key == QLatin1String("cachedAspects"))
        return QVariantMap{{QStringLiteral("Brand"),
                            QVariantList{QVariantMap{{QStringLiteral("valueName"), QStringLiteral("Zeiss")},
                                                     {QStringLiteral("count"), 3}}}}};
    if (key == QLatin1String("currencyCodesForNames"))
        return QVariantMap{{QStringLiteral("Pound"), QStringLiteral("GBP")}, {QStringLiteral("Euro"), QStringLiteral("EUR")}};
    if (key == QLatin1String("siteID"))
        return current.toLongLong() == 3 ? 77 : 3;
    if (key == QLatin1String("searchFilter")) {
        auto filter = std::make_shared<RZCAdvancedSearchFilter>();
        filter->setSellers({QStringLiteral("seller-a")});
        filter->setExcludeSellers(RZCSearchFilter::kOnlyListedSellers);
        return QVariant::fromValue(RZCSearchFilterPtr(filter));
    }
    if (key == QLatin1String("conditionFilter"))
        return QVariant::fromValue(std::make_shared<RZCConditionFilter>(RZCConditionFilter::IsUsed));
    switch (property.metaType().id()) {
    case QMetaType::Bool:
        return !current.toBool();
    case QMetaType::Float:
        return current.toFloat() + 0.25f;
    case QMetaType::LongLong:
        return current.toLongLong() + 1;
    case QMetaType::ULongLong:
        return current.toULongLong() + 1;
    case QMetaType::QString:
        return current.toString() + QStringLiteral("-edited");
    case QMetaType::QStringList:
        return current.toStringList() << QStringLiteral("Edited");
    case QMetaType::QVariantList:
        return current.toList() << QStringLiteral("110000000001");
    case QMetaType::QVariant:
        // Optional numbers; the prices stay ordered (the maximum first).
        return current.isValid() ? current.toDouble() + 1 : QVariant(key == QLatin1String("maxPrice") ? 500.0 : 5.0);
    default:
        ADD_FAILURE() << "no other value for the property " << property.name();
        return current;
    }
}

RZCAdvancedSearchFilter& advancedFilterOf(RZCSearchRequest& search)
{
    const auto filter = std::dynamic_pointer_cast<RZCAdvancedSearchFilter>(search.searchFilter());
    if (!filter)
        throw std::runtime_error("the search has no advanced filter");
    return *filter;
}

RZCConditionFilter& conditionsOf(RZCSearchRequest& search)
{
    const auto filter = search.conditionFilter();
    if (!filter)
        throw std::runtime_error("the search has no condition filter");
    return *filter;
}

class SearchStoreEditsTest : public SearchStoreTest
{
protected:
    void SetUp() override
    {
        SearchStoreTest::SetUp();
        ASSERT_NE(added(kEdited, QStringLiteral("Lenses")), nullptr);
        ASSERT_NE(added(kOther, QStringLiteral("Cameras")), nullptr);
        ASSERT_TRUE(store->saveSearchRequestsToTheFilesystem());
        // Only the launches below observe the notices and save.
        store.reset();
    }
    void TearDown() override
    {
        provider->setSearchRequestManager(nullptr);
        RZCSearchStorage::sharedRZCSearchStorage()->clearAllSearches();
        SearchStoreTest::TearDown();
    }

    // Each edit on a store read anew from the file: the save right after the
    // read archives nothing; after the edit the next save archives and
    // writes the file once when the edit is kept, and nothing otherwise;
    // the file then reads back as the store holds its searches.
    void expectEachEditSavedOnce(const std::vector<Edit>& edits)
    {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.name.toStdString());
            const RZCSearchRequestManagerPtr launch = makeStore();
            provider->setSearchRequestManager(launch);
            launch->loadSearchRequestsFromTheFilesystem();
            ASSERT_TRUE(launch->saveSearchRequestsToTheFilesystem());
            ASSERT_EQ(launch->storeEncodes(), 0);
            const RZCSearchRequestPtr search = launch->searchRequestForSearchRequestID(kEdited);
            ASSERT_TRUE(search);

            try {
                edit.change(*launch, *search);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            ASSERT_TRUE(launch->saveSearchRequestsToTheFilesystem());
            ASSERT_TRUE(launch->saveSearchRequestsToTheFilesystem());
            EXPECT_EQ(launch->storeEncodes(), edit.kept ? 1 : 0);
            EXPECT_EQ(launch->fileWrites(), edit.kept ? 1 : 0);

            const RZCSearchRequestManagerPtr reread = makeStore();
            reread->loadSearchRequestsFromTheFilesystem();
            EXPECT_EQ(contentOf(*reread), contentOf(*launch));
            provider->setSearchRequestManager(nullptr);
        }
    }
};

} // namespace

// Every settable property of a search, set through its key as the views
// and the import set them: the file's values are exactly the kept ones.
TEST_F(SearchStoreEditsTest, EveryPropertyOfASearchIsWrittenWhenTheFileHoldsIt)
{
    const QStringList notKept{"isRunning",    "progress",      "totalEntries",          "deleteOldMatches",
                              "hasMultipleCurrencies", "currencyName", "currencyNames", "currencyCodesForNames"};
    const QMetaObject& meta = RZCSearchRequest::staticMetaObject;
    std::vector<Edit> edits;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.isWritable())
            continue;
        const QString key = QString::fromLatin1(property.name());
        edits.push_back({key,
                         [key](RZCSearchRequestManager&, RZCSearchRequest& search) {
                             const QMetaProperty p = search.metaObject()->property(
                                 search.metaObject()->indexOfProperty(key.toLatin1().constData()));
                             search.setValueForKey(otherValue(p, search.valueForKey(key)), key);
                         },
                         !notKept.contains(key)});
    }
    ASSERT_GT(edits.size(), 30u);
    expectEachEditSavedOnce(edits);
}

// Every key of the search's filter and of its condition filter, on and off
// again where it is a flag, and the filters' own setters.
TEST_F(SearchStoreEditsTest, EveryFilterAndConditionChangeIsWritten)
{
    std::vector<Edit> edits;
    QStringList flagKeys = RZCSearchFilter::allItemTypeKeys() + RZCSearchFilter::allOnlyKeys();
    flagKeys << QStringLiteral("completedListingsOnly");
    for (int pass = 0; pass < 2; ++pass)
        for (const QString& key : flagKeys)
            edits.push_back({QStringLiteral("filter %1 switched").arg(key), [key](auto&, RZCSearchRequest& search) {
                                 RZCAdvancedSearchFilter& filter = advancedFilterOf(search);
                                 filter.setValueForKey(!filter.valueForKey(key).toBool(), key);
                             }});
    for (const QString& key : {QStringLiteral("excludeSellers"), QStringLiteral("listedInLocatedInAvailableTo")})
        edits.push_back({QStringLiteral("filter %1").arg(key), [key](auto&, RZCSearchRequest& search) {
                             RZCAdvancedSearchFilter& filter = advancedFilterOf(search);
                             filter.setValueForKey(filter.valueForKey(key).toLongLong() == 0 ? 2 : 0, key);
                         }});
    const std::vector<Edit> named{
        {"filter sellers", [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).setSellers({"seller-1", "seller-2"}); }},
        {"filter sellers by key",
         [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).setValueForKey(QStringList{"seller-3"}, "sellers"); }},
        {"filter sellers as text", [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).setIncludedSellersString("a b"); }},
        {"filter site", [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).setListedInGlobalID("EBAY-DE"); }},
        {"filter site by key",
         [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).setValueForKey(QStringLiteral("EBAY-GB"), "listedInGlobalID"); }},
        {"filter best offer", [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).setBestOfferOnly(true); }},
        {"filter flag", [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).setFlag(RZCSearchFilter::LotsOnly, true); }},
        {"filter item types off",
         [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).changeKeysToEnabled(RZCSearchFilter::allItemTypeKeys(), false); }},
        {"filter item types on", [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).enableAllItemTypes(); }},
        {"filter item types off again",
         [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).changeKeysToEnabled(RZCSearchFilter::allItemTypeKeys(), false); }},
        // The summary of no item types turns them all on.
        {"filter item-type summary", [](auto&, RZCSearchRequest& s) { advancedFilterOf(s).shortLocalizedItemTypeDescription(); }},
        {"conditions by setter", [](auto&, RZCSearchRequest& s) { conditionsOf(s).setEnabled(RZCConditionFilter::IsNew, true); }},
        {"conditions off by setter",
         [](auto&, RZCSearchRequest& s) { conditionsOf(s).setEnabled(RZCConditionFilter::IsNew, false); }},
        {"conditions by keys", [](auto&, RZCSearchRequest& s) { conditionsOf(s).enableKeys({"isUsed", "isNotWorking"}); }},
        {"conditions all", [](auto&, RZCSearchRequest& s) { conditionsOf(s).enableAll(); }},
    };
    edits.insert(edits.end(), named.begin(), named.end());
    for (const QString& key : RZCConditionFilter::allKeys())
        edits.push_back({QStringLiteral("condition %1 off").arg(key), [key](auto&, RZCSearchRequest& search) {
                             conditionsOf(search).setValueForKey(false, key);
                         }});
    // The summary of no conditions turns them all on.
    edits.push_back({"condition summary", [](auto&, RZCSearchRequest& s) { conditionsOf(s).shortLocalizedDescription(); }});
    edits.push_back({"filter replaced by an older one", [](auto&, RZCSearchRequest& s) {
                         // Made before the file was read: its own stamp is older.
                         static const RZCSearchFilterPtr older = [] {
                             auto f = std::make_shared<RZCAdvancedSearchFilter>();
                             f->setCharityOnly(true);
                             return RZCSearchFilterPtr(f);
                         }();
                         s.setSearchFilter(older->copy());
                     }});
    edits.push_back({"values taken from another search", [](auto&, RZCSearchRequest& s) {
                         const RZCSearchRequestPtr other = RZCSearchRequest::searchRequest();
                         other->setQuery(QStringLiteral("brass lamp"));
                         other->setResultOrder(4);
                         s.takeValuesAffectingMatchesFromRequest(*other);
                     }});
    expectEachEditSavedOnce(edits);
}

// The store's own changes: searches added, removed, received from the
// cloud, merged with the cloud's list, deleted there, uploaded, saved on
// request and imported from My eBay.
TEST_F(SearchStoreEditsTest, EveryChangeOfTheEntriesIsWritten)
{
    const auto post = [](const QString& name, const QVariantMap& userInfo) {
        qv::NotificationCenter::defaultCenter().postNotificationName(name, nullptr, userInfo);
    };
    const std::vector<Edit> edits{
        {"added", [](RZCSearchRequestManager& m, auto&) { ASSERT_TRUE(m.addSearchRequestWithUID("NEW-3")); }},
        {"removed",
         [](RZCSearchRequestManager& m, auto&) { m.removeSearchRequest(m.searchRequestForSearchRequestID("NEW-3")); }},
        {"received from the cloud",
         [&](auto&, auto&) {
             auto search = RZCSearchRequest::searchRequest();
             // As the cloud client reads it.
             search->setSearchFilter(std::make_shared<RZCAdvancedSearchFilter>());
             search->setSearchRequestID("CLOUD-4");
             search->setTitle("From elsewhere");
             post(kRZCSynchronizerDidGetSearchesNotification,
                  {{"CLOUD-4", QVariantMap{{"uid", "CLOUD-4"}, {"timestamp", qv::now()},
                                           {"searchreq", qv::objectVariant(search)}}}});
         }},
        {"deleted by the cloud's list",
         [&](auto&, auto&) {
             post(kRZCSynchronizerDidGetSearchInfoNotification,
                  {{"CLOUD-4", QVariantMap{{"uid", "CLOUD-4"}, {"timestamp", qv::now().addSecs(60)}, {"deld", true}}}});
         }},
        {"deletion reported by the cloud",
         [&](auto&, auto&) {
             post(kRZCSynchronizerDidDeleteSearchesNotification,
                  {{"uid", kOther}, {"timestamp", qv::now().addSecs(5)}, {"cloudID", cloudtest::kCloudID}});
         }},
        {"upload answered",
         [&](auto&, auto&) {
             post(kRZCSynchronizerDidPushSearchesNotification, {{"uid", kEdited}, {"timestamp", qv::now().addSecs(30)}});
         }},
        {"save requested",
         [&](RZCSearchRequestManager& m, RZCSearchRequest& s) {
             clock.advance(90);
             s.setTitle("Lenses, edited");
             post(kRZCSearchNeedsSaveNotification,
                  {{"searchreq", qv::objectVariant(m.searchRequestForSearchRequestID(kEdited))}});
         }},
        {"imported from My eBay",
         [](auto&, auto&) {
             auto listed = RZCSearchRequest::searchRequest();
             listed->setTitle("Brass lamps");
             listed->setQuery("brass lamp");
             RZCSearchStorage::sharedRZCSearchStorage()->clearAllSearches();
             RZCSearchStorage::sharedRZCSearchStorage()->addSearch(listed);
             RZCSearchRequestManagerImportTarget().importMyEbaySearch(0, "IMPORT-5");
         }},
    };
    expectEachEditSavedOnce(edits);
    const RZCSearchRequestManagerPtr reread = makeStore();
    reread->loadSearchRequestsFromTheFilesystem();
    EXPECT_FALSE(reread->existsAndIsNotDeletedForSearchRequestID("NEW-3"));
    EXPECT_FALSE(reread->existsAndIsNotDeletedForSearchRequestID("CLOUD-4"));
    EXPECT_FALSE(reread->existsAndIsNotDeletedForSearchRequestID(kOther));
    ASSERT_TRUE(reread->searchRequestForSearchRequestID("IMPORT-5"));
    EXPECT_EQ(reread->searchRequestForSearchRequestID("IMPORT-5")->query(), "brass lamp");
    EXPECT_EQ(reread->searchRequestForSearchRequestID(kEdited)->title(), "Lenses, edited");
}

// A search edited while the store archives it (an operation's thread may
// set it meanwhile) is written by the next save.
TEST_F(SearchStoreEditsTest, AnEditDuringASaveIsWrittenByTheNextSave)
{
    const RZCSearchRequestManagerPtr launch = makeStore();
    launch->loadSearchRequestsFromTheFilesystem();
    const RZCSearchRequestPtr search = launch->searchRequestForSearchRequestID(kEdited);
    ASSERT_TRUE(search);
    // The edits land while the archives are made, before and after the
    // store reads the clock.
    search->setQuery(QStringLiteral("first"));
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop.load(); ++i)
            search->setMaxItemCount(quint64(1000 + i % 7));
    });
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(launch->saveSearchRequestsToTheFilesystem());
    stop.store(true);
    editor.join();
    ASSERT_TRUE(launch->saveSearchRequestsToTheFilesystem());
    const RZCSearchRequestManagerPtr reread = makeStore();
    reread->loadSearchRequestsFromTheFilesystem();
    EXPECT_EQ(reread->searchRequestForSearchRequestID(kEdited)->maxItemCount(), search->maxItemCount());
    EXPECT_EQ(reread->searchRequestForSearchRequestID(kEdited)->query(), QStringLiteral("first"));
}
