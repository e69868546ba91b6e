// The category tree per site and its pop-up menu; the fetches go through
// the operation manager to the fake Shopping server.
#include <core/searches/RZCCategoryPopupController.h>
#include <core/searches/RZCCategoryStorage.h>
#include <core/searches/RZCSearchRequest.h>

#include <platform/MainThread.h>
#include <testing/TestClock.h>
#include <testing/core/OperationManagerDoubles.h>
#include <xml-services/schema/Finding.h>
#include <xml-services/schema/Shopping.h>

#include <gtest/gtest.h>

using qv::test::elementText;
using qv::test::FakeRequest;
using qv::test::FakeResponse;
using qv::test::shoppingAnswer;
using qv::test::shoppingError;

namespace {

// One child record of a fake answer; it holds bare pointers, so the texts must outlive it, as
// string literals do.
struct Cat
{
    const char* id;
    const char* name;
    bool leaf = false;
};

// A GetCategoryInfo answer: the parent first, then its children.
QByteArray categoryAnswerBody(const QByteArray& parentID, const QList<Cat>& children)
{
    // The parent is named after its ID, so -1 becomes "Parent -1", which the root test later
    // expects as the parent name of a child.
    QByteArray records = "<Category><CategoryID>" + parentID + "</CategoryID><CategoryName>Parent " + parentID +
                         "</CategoryName><CategoryParentID>0</CategoryParentID></Category>";
    // The children follow in the order given, and the tests rely on it: where no counts apply, the
    // storage and the menu are expected to keep the answer's order.
    for (const Cat& c : children)
        records += QByteArray("<Category><CategoryID>") + c.id + "</CategoryID><CategoryName>" + c.name +
                   "</CategoryName><CategoryParentID>" + parentID + "</CategoryParentID><LeafCategory>" +
                   (c.leaf ? "true" : "false") + "</LeafCategory></Category>";
    return "<Ack>Success</Ack><CategoryArray>" + records + "</CategoryArray>";
}

std::shared_ptr<ESGetCategoryInfoResponseType> categoryAnswer(const QByteArray& parentID, const QList<Cat>& children)
{
    // Goes through the real XML parser, so the tests store the same kind of object that a fetch
    // would deliver.
    auto response = ESGetCategoryInfoResponseType::requestWithXMLData(
        shoppingAnswer("GetCategoryInfo", categoryAnswerBody(parentID, children)));
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(response);
    return response;
}

// Keeps the order of the list, so comparing the names checks the sorting as well as the content.
QStringList names(const QList<ESCategoryTypePtr>& categories)
{
    QStringList out;
    for (const auto& c : categories)
        out << c->categoryName();
    return out;
}

// Wires the operation manager to the shared storages and to a fake server whose answers are set
// per category. A test prepares an answer, asks the storage, waits for the queues and the main
// thread, then counts the requests that arrived.
class CategoryStorageTest : public qv::test::OperationManagerTest
{
protected:
    void SetUp() override
    {
        OperationManagerTest::SetUp();
        // Fetched categories are thereby saved in the same shared object that a test gets for its
        // site, so a test can see the result of a fetch in the storage it holds.
        manager().setCategoryStorageForSite(
            [](qint64 site) -> RZCCategoryStoragePtr { return RZCCategoryStorage::sharedCategoryStorageForSiteID(site); });
        onShopping("GetCategoryInfo", [this](const FakeRequest& request) {
            // One handler serves all categories and picks the answer by the ID in the request's
            // body.
            const QByteArray id = elementText(request.body, "CategoryID");
            std::lock_guard lock(m_answersMutex);
            // An ID that was never prepared has no failures left and no children, so it gets a
            // successful answer with the parent record alone. A failure is still sent with HTTP
            // status 200 and shows only in the body.
            QByteArray body = m_failuresLeft.value(id) > 0
                                  ? "<Ack>Failure</Ack>" + shoppingError("1.20", "Error", "Temporarily down.")
                                  : categoryAnswerBody(id, m_children.value(id));
            // Counted down after the body was chosen: with 1 failure prepared, the first request
            // fails and leaves 0, and the second gets the children.
            if (m_failuresLeft.value(id) > 0)
                --m_failuresLeft[id];
            return FakeResponse::text(200, shoppingAnswer("GetCategoryInfo", body), "text/xml");
        });
    }
    // Replaces whatever was prepared for this ID; the first failuresFirst requests fail before the
    // children are given.
    void answer(const QByteArray& id, const QList<Cat>& children, int failuresFirst = 0)
    {
        std::lock_guard lock(m_answersMutex);
        m_children.insert(id, children);
        m_failuresLeft.insert(id, failuresFirst);
    }
    qsizetype asked(const QByteArray& id) const
    {
        qsizetype n = 0;
        // Each comparison adds 0 or 1, so requests for other categories do not count.
        for (const FakeRequest& r : shoppingRequests("GetCategoryInfo"))
            n += elementText(r.body, "CategoryID") == id;
        return n;
    }

    qv::test::TestClock clock;

private:
    // Guards both maps below, which the test fills while the server handler may be reading them.
    std::mutex m_answersMutex;
    QMap<QByteArray, QList<Cat>> m_children;
    QMap<QByteArray, int> m_failuresLeft;
};

// The same answer is saved for site 0 and for site 77; the answer has no Motors record, so the
// entry on site 0 is added by the storage itself.
TEST_F(CategoryStorageTest, TheRootGetsMotorsOnTheUSSiteOnly)
{
    struct Case
    {
        qint64 site;
        QStringList expected;
    };
    // Motors is expected third, between Antiques and Toys; the other names keep the order of the
    // answer, which is not alphabetical.
    for (const Case& c : {Case{0, {"Books", "Antiques", "Motors", "Toys"}}, Case{77, {"Books", "Antiques", "Toys"}}}) {
        SCOPED_TRACE(c.site);
        auto storage = std::make_shared<RZCCategoryStorage>(c.site);
        std::vector<QVariantMap> notices;
        auto watch = qv::NotificationCenter::defaultCenter().observe(
            kRZCCategoryStorageChangedNotification, storage.get(), [&](const qv::Notification& n) {
                // Observers such as the menu work on the user interface, so the notice has to
                // arrive on the main thread.
                EXPECT_TRUE(qv::isMainThread());
                notices.push_back(n.userInfo);
            });
        storage->saveGetCategoriesInfoResponse(
            categoryAnswer("-1", {{"267", "Books"}, {"20081", "Antiques"}, {"220", "Toys"}}), -1, c.site);
        EXPECT_EQ(names(storage->subcategoriesForCategoryID(-1)), c.expected);
        // One save posts one notice, however many children it stored; the check also protects the
        // index below.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].value("categoryID").toLongLong(), -1);
        EXPECT_EQ(storage->categoryForCategoryID(267)->categoryParentName(), "Parent -1");
        const ESCategoryTypePtr motors = storage->categoryForCategoryID(kRZCUSMotorsRootCategoryID);
        EXPECT_EQ(bool(motors), c.site == 0);
        if (motors) {
            // The added entry must look like a real child of the root, with parent -1 and level 1,
            // or walks up the tree would not end there.
            EXPECT_EQ(motors->categoryParentID(), "-1");
            EXPECT_EQ(motors->categoryLevel(), 1);
        }
    }
}

TEST_F(CategoryStorageTest, BlacklistedChildrenAreDroppedAndShortAnswersOnlyPost)
{
    auto storage = std::make_shared<RZCCategoryStorage>(0);
    EXPECT_TRUE(storage->blacklistedIDs().contains(319)); // the site-0 resource is read
    EXPECT_TRUE(std::make_shared<RZCCategoryStorage>(77)->blacklistedIDs().isEmpty());

    // 319 is on the list checked above, so it must be missing both from the children of 99 and
    // from the lookup by ID, while its sibling stays.
    storage->saveGetCategoriesInfoResponse(categoryAnswer("99", {{"319", "Hidden"}, {"5", "Shown", true}}), 99, 0);
    EXPECT_EQ(names(storage->subcategoriesForCategoryID(99)), QStringList{"Shown"});
    EXPECT_FALSE(storage->categoryForCategoryID(319));

    int posted = 0;
    qint64 postedID = 0;
    // Observed only from here on, so the save above is not counted.
    auto watch = qv::NotificationCenter::defaultCenter().observe(kRZCCategoryStorageChangedNotification, storage.get(),
                                                                 [&](const qv::Notification& n) {
                                                                     ++posted;
                                                                     postedID = n.userInfo.value("categoryID").toLongLong();
                                                                 });
    // An answer with nothing but the parent record still posts its notice, so that waiting
    // observers hear of it, but it stores nothing: 42 has no children and no information
    // afterwards.
    storage->saveGetCategoriesInfoResponse(categoryAnswer("42", {}), 42, 0);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(postedID, 42);
    EXPECT_TRUE(storage->subcategoriesForCategoryID(42).isEmpty());
    EXPECT_FALSE(storage->hasInformationForCategoryID(42));

    // This storage was made for site 0; an answer for site 3 is refused with an exception, so the
    // trees of two sites cannot mix.
    EXPECT_THROW(storage->saveGetCategoriesInfoResponse(categoryAnswer("42", {}), 42, 3), std::logic_error);
}

TEST_F(CategoryStorageTest, OneFetchPerCategoryAndAgainAfterAFailure)
{
    // Shared storages are looked up by site, so each test that uses one takes its own site, 3 here
    // and 0 and 5 further down, to keep clear of the others' categories.
    const auto storage = RZCCategoryStorage::sharedCategoryStorageForSiteID(3);
    storage->saveGetCategoriesInfoResponse(categoryAnswer("-1", {{"267", "Books"}, {"220", "Toys", true}}), -1, 3);
    // With true as second argument the storage also starts a fetch for what it does not know. The
    // root's children are stored and a leaf has none to fetch, so no request may go out.
    EXPECT_TRUE(storage->hasInformationForCategoryID(-1, true));
    EXPECT_TRUE(storage->hasInformationForCategoryID(220, true)); // a leaf
    EXPECT_TRUE(waitForQueuesToEmpty());
    EXPECT_EQ(shoppingRequests("GetCategoryInfo").size(), 0);

    answer("267", {{"377", "Fiction", true}}, 1);
    EXPECT_FALSE(storage->hasInformationForCategoryID(267, true));
    // Asked again before the first fetch has ended; the count of 1 below shows that the second
    // call did not start another.
    EXPECT_FALSE(storage->hasInformationForCategoryID(267, true));
    EXPECT_TRUE(waitForQueuesToEmpty());
    // Work handed to the main thread runs here; without it the state checked next could still be
    // the one before the answer.
    drainMainThread();
    EXPECT_EQ(asked("267"), 1);
    EXPECT_FALSE(storage->isFetchingCategoryID(267)); // the walk failed

    EXPECT_FALSE(storage->hasInformationForCategoryID(267, true));
    EXPECT_TRUE(waitForQueuesToEmpty());
    drainMainThread();
    // Two in all: the one that failed and the one that brought Fiction. Clearing the mark after
    // the failure is what let the second go out.
    EXPECT_EQ(asked("267"), 2);
    EXPECT_TRUE(storage->hasInformationForCategoryID(267, true));
    // The mark stays set after a success, so true does not mean that a request is under way at
    // this moment.
    EXPECT_TRUE(storage->isFetchingCategoryID(267));
    EXPECT_EQ(names(storage->subcategoriesForCategoryID(267)), QStringList{"Fiction"});

    // An unknown category is fetched once, then never again.
    answer("555", {});
    EXPECT_FALSE(storage->hasInformationForCategoryID(555, true));
    EXPECT_TRUE(waitForQueuesToEmpty());
    drainMainThread();
    // The answer held no children, so there is still no information, and yet this call must not
    // ask the server again, or an empty category would be fetched at every look.
    EXPECT_FALSE(storage->hasInformationForCategoryID(555, true));
    EXPECT_TRUE(waitForQueuesToEmpty());
    EXPECT_EQ(asked("555"), 1);
}

TEST_F(CategoryStorageTest, AncestorsAndPaths)
{
    // Three answers build the chain from the root through 267 and 377 to 1000, one level each.
    const auto storage = RZCCategoryStorage::sharedCategoryStorageForSiteID(0);
    storage->saveGetCategoriesInfoResponse(categoryAnswer("-1", {{"267", "Books"}}), -1, 0);
    storage->saveGetCategoriesInfoResponse(categoryAnswer("267", {{"377", "Fiction"}}), 267, 0);
    storage->saveGetCategoriesInfoResponse(categoryAnswer("377", {{"1000", "Crime", true}}), 377, 0);

    // The root itself is not counted as an ancestor: both the root and its direct child 267 give
    // an empty list. An unknown ID gives no value at all, which callers have to tell apart from an
    // empty list.
    EXPECT_EQ(storage->parentCategoriesForCategoryID(-1), QList<ESCategoryTypePtr>());
    EXPECT_EQ(names(*storage->parentCategoriesForCategoryID(267)), QStringList());
    EXPECT_EQ(names(*storage->parentCategoriesForCategoryID(1000)), (QStringList{"Books", "Fiction"}));
    EXPECT_FALSE(storage->parentCategoriesForCategoryID(4242));

    struct Case
    {
        qint64 id; // 0: none
        std::optional<QStringList> path;
    };
    // No category and the root both give the root alone. 6000 is in none of the answers saved
    // above; its path exists because the storage adds Motors on site 0.
    const std::vector<Case> cases = {
        {0, QStringList{"All Categories"}},
        {-1, QStringList{"All Categories"}},
        {267, QStringList{"All Categories", "Books"}},
        {1000, QStringList{"All Categories", "Books", "Fiction", "Crime"}},
        {6000, QStringList{"All Categories", "Motors"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The root is not looked up in the storage but comes from the controller; ID 0 finds
        // nothing, so that row passes a null category.
        const ESCategoryTypePtr category = c.id == -1 ? RZCCategoryPopupController::rootCategory()
                                                      : storage->categoryForCategoryID(c.id);
        const auto path = RZCCategoryPopupController::pathForCategory(category, 0);
        ASSERT_TRUE(path);
        EXPECT_EQ(names(*path), *c.path);
    }
    // Its parent 30 is not in the storage, so the walk up breaks off and no path is given, rather
    // than a partial one.
    auto orphan = ESCategoryType::categoryType();
    orphan->setCategoryID("31");
    orphan->setCategoryParentID("30");
    EXPECT_FALSE(RZCCategoryPopupController::pathForCategory(orphan, 0));
}

// The menu as a list of what was added.
class RecordingMenu : public RZCCategoryMenu
{
public:
    void removeAllItems() override
    {
        items.clear();
        // The selection goes with the items, since an old index would point into the next list.
        selected = -1;
    }
    void addItem(const RZCCategoryMenuItem& item) override { items.append(item); }
    int numberOfItems() const override { return int(items.size()); }
    void selectItemAtIndex(int index) override { selected = index; }
    ESCategoryTypePtr selectedCategory() const override
    {
        return selected >= 0 && selected < items.size() ? items.at(selected).category : nullptr;
    }
    void setEnabled(bool on) override { enabled = on; }
    void synchronizeTitleAndSelectedItem() override { title = selected >= 0 ? items.at(selected).title : QString(); }

    QStringList lines() const
    {
        QStringList out;
        // One dot for each level of indentation, so Books at level 1 reads ".Books" and nesting
        // and title can be compared in one text.
        for (const auto& item : items)
            out << QString(item.indentationLevel, QLatin1Char('.')) + item.title;
        return out;
    }

    QList<RZCCategoryMenuItem> items;
    int selected = -1;
    bool enabled = true;
    QString title;
};

// Keeps each category reported, so a test can check how often the controller called as well as
// with what.
class RecordingPopupDelegate : public RZCCategoryPopupControllerDelegate
{
public:
    void categoryPopupControllerChangedToCategory(RZCCategoryPopupController&, const ESCategoryTypePtr& c) override
    {
        chosen.append(c);
    }
    QList<ESCategoryTypePtr> chosen;
};

EFCategoryHistogramPtr histogram(const char* id, qint64 count)
{
    auto h = EFCategoryHistogram::categoryHistogram();
    h->setCategoryId(id);
    h->setCount(count);
    return h;
}

TEST_F(CategoryStorageTest, TheMenuShowsThePathThenSubcategoriesByCount)
{
    auto menu = std::make_shared<RecordingMenu>();
    auto delegate = std::make_shared<RecordingPopupDelegate>();
    RZCCategoryPopupController popup;
    // The menu and the delegate are connected before awakeFromNib, as they would be when an
    // interface is loaded; until a category is set the menu stays empty and disabled.
    popup.setPopupButton(menu);
    popup.setDelegate(delegate);
    popup.awakeFromNib();
    EXPECT_FALSE(menu->enabled);
    EXPECT_TRUE(menu->items.isEmpty());

    auto search = std::make_shared<RZCSearchRequest>();
    search->setSiteID(5);
    search->setQuery("lamp");
    const QList<EFCategoryHistogramPtr> counts = {histogram("267", 5), histogram("220", 12), histogram("20081", 0)};
    // The counts are given together with the search they belong to; this one has a query, and the
    // plain search further down has none.
    popup.setCategoryHistograms(counts, search);
    // No category stands for the root. Nothing is stored for site 5 yet, so the menu holds the
    // root entry alone.
    popup.setCurrentCategory(nullptr);
    EXPECT_EQ(menu->lines(), QStringList{"All Categories"});
    EXPECT_TRUE(menu->enabled);

    // Storing the root's children rebuilds the menu.
    const auto storage = RZCCategoryStorage::sharedCategoryStorageForSiteID(5);
    storage->saveGetCategoriesInfoResponse(
        categoryAnswer("-1", {{"267", "Books"}, {"20081", "Antiques"}, {"220", "Toys"}}), -1, 5);
    // Sorted by count, 12 before 5 before 0, though the answer gave Books, Antiques, Toys; a
    // category with a count of 0 is still listed.
    EXPECT_EQ(menu->lines(), (QStringList{"All Categories", ".Toys (12)", ".Books (5)", ".Antiques (0)"}));
    EXPECT_EQ(menu->selected, 0);
    EXPECT_EQ(menu->title, "All Categories");

    auto plain = std::make_shared<RZCSearchRequest>();
    plain->setSiteID(5);
    // For a search without a query the same counts are dropped, so the titles lose their numbers
    // and the order falls back to that of the answer.
    popup.setCategoryHistograms(counts, plain);
    EXPECT_TRUE(popup.categoryHistograms().isEmpty());
    EXPECT_EQ(menu->lines(), (QStringList{"All Categories", ".Books", ".Antiques", ".Toys"}));

    storage->saveGetCategoriesInfoResponse(categoryAnswer("267", {{"377", "Fiction"}, {"378", "Art"}}), 267, 5);
    popup.setCurrentCategory(storage->categoryForCategoryID(267));
    // The path comes first, each entry one level deeper, then the children of the current category
    // at level 2. Index 1, the last entry of the path, is selected.
    EXPECT_EQ(menu->lines(), (QStringList{"All Categories", ".Books", "..Fiction", "..Art"}));
    EXPECT_EQ(menu->selected, 1);
    popup.categoryPopupAction();
    // Exactly one report: setting the category from code did not call the delegate, only the
    // action did.
    ASSERT_EQ(delegate->chosen.size(), 1);
    EXPECT_EQ(delegate->chosen.at(0)->categoryID(), "267");

    // A path that cannot be known leaves the menu empty and disabled.
    auto orphan = ESCategoryType::categoryType();
    orphan->setCategoryID("31");
    orphan->setCategoryParentID("30");
    popup.setCurrentCategory(orphan);
    // The entries of the category shown before must go too, or the user could choose from a path
    // that no longer applies.
    EXPECT_TRUE(menu->items.isEmpty());
    EXPECT_FALSE(menu->enabled);
}

} // namespace
