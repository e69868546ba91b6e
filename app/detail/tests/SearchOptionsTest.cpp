// The search options panel: listing types, prices, item counts, the
// "Unknown ..." entries, conditions, aspects and the notices of each edit.
#include <app/detail/RZSearchOptionsViewController.h>

#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCConditionFilter.h>
#include <core/searches/RZCSearchFilter.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <platform/NotificationCenter.h>
#include <platform/VariantSet.h>
#include <testing/EventLoop.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/gui/Screenshot.h>
#include <xml-services/schema/Finding.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTreeWidget>
#include <climits>
#include <gtest/gtest.h>

using namespace qv::test;

namespace {

// Runs a real options panel on one search and logs both notices of an edit in a single list, so a
// test can check their order as well as their number. A notice about another search is logged as
// "other" and fails the comparison.
class SearchOptionsTest : public CoreTest
{
protected:
    void SetUp() override
    {
        // The prices are typed with a decimal point, so the default locale is fixed before the
        // panel is made. It is put back last in TearDown, after the panel is gone.
        m_savedLocale = QLocale();
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        CoreTest::SetUp();
        auto& center = qv::NotificationCenter::defaultCenter();
        m_changed = center.observe(kSearchOptionsChangedNotification, nullptr, [this](const qv::Notification& n) {
            // The two notices name their search differently: this one carries it as the object,
            // while the save notice carries it in its user info under "searchreq".
            notices.append(n.object == search ? QStringLiteral("changed") : QStringLiteral("changed: other"));
        });
        m_save = center.observe(kRZCSearchNeedsSaveNotification, nullptr, [this](const qv::Notification& n) {
            const auto saved = qv::objectCast<RZCSearchRequest>(n.userInfo.value(QStringLiteral("searchreq")));
            notices.append(saved == search ? QStringLiteral("save") : QStringLiteral("save: other"));
        });
        controller = std::make_unique<RZSearchOptionsViewController>();
        controller->loadView();
        search = std::make_shared<RZCSearchRequest>();
        search->setTitle(QStringLiteral("Lamps"));
        search->setQuery(QStringLiteral("lamp"));
        search->setCategoryIDString(QStringLiteral("-1"));
    }
    void TearDown() override
    {
        // The observations end before the panel is destroyed, so nothing it posts on its way out
        // is logged.
        m_changed.reset();
        m_save.reset();
        controller.reset();
        CoreTest::TearDown();
        QLocale::setDefault(m_savedLocale);
    }

    // Hands the search to the panel by posting the selection notice, the way the panel learns of
    // it. The log is emptied afterwards, so a test sees only what its own edits announce. Changes
    // made to the search directly need this call or updateControls() before the controls show
    // them.
    void select()
    {
        qv::NotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("kRZSelectedSearchChanged"), nullptr,
            {{QStringLiteral("search"), qv::objectVariant(search)}});
        notices.clear();
    }
    void clickSegment(int index)
    {
        // The index must be set before the action runs, because the action is handed the control
        // and works from its current segment.
        controller->auctionTypeSegmentedControl()->setCurrentIndex(index);
        controller->auctionTypeAction(controller->auctionTypeSegmentedControl());
    }
    // Calls the end-of-editing method directly, so the field needs neither the focus nor a visible
    // window.
    void endEditing(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        controller->controlTextDidEndEditing(field);
    }
    // Counts every match, where a plain text lookup would stop at the first and miss a duplicate
    // entry.
    static int countOf(const QComboBox* box, const QString& text)
    {
        int n = 0;
        for (int i = 0; i < box->count(); ++i)
            n += box->itemText(i) == text;
        return n;
    }
    // A result whose aspects have values (name, count).
    static RZCFindResultPtr resultWithAspects(const QList<QPair<QString, QList<QPair<QString, int>>>>& aspects)
    {
        // Builds the nesting that the panel reads: the result holds a container, the container a
        // list of aspects, and each aspect a list of values with their counts. The order given is
        // kept.
        auto result = std::make_shared<RZCFindResult>();
        auto container = std::make_shared<EFAspectHistogramContainer>();
        auto list = std::make_shared<MVArray>();
        for (const auto& [name, values] : aspects) {
            auto aspect = std::make_shared<EFAspect>();
            aspect->setName(name);
            auto histograms = std::make_shared<MVArray>();
            for (const auto& [value, count] : values) {
                auto h = std::make_shared<EFAspectValueHistogram>();
                h->setValueName(value);
                h->setCount(count);
                histograms->append(MVGeneratedObjectPtr(h));
            }
            aspect->setValueHistograms(histograms);
            list->append(MVGeneratedObjectPtr(aspect));
        }
        container->setAspects(list);
        result->setAspectHistogramContainer(container);
        return result;
    }
    QStringList aspectRows() const
    {
        QStringList rows;
        for (int i = 0; i < controller->aspectsOutlineView()->topLevelItemCount(); ++i)
            rows << controller->aspectsOutlineView()->topLevelItem(i)->text(0);
        return rows;
    }

    std::unique_ptr<RZSearchOptionsViewController> controller;
    RZCSearchRequestPtr search;
    QStringList notices;

private:
    QLocale m_savedLocale;
    qv::Observation m_changed;
    qv::Observation m_save;
};

// A preferences manager whose default, 250, is not among the item counts the pop-up offers by
// itself. The old shared instance has to be forgotten before install(), so that this class takes
// its place.
class LimitOf250 : public RZCPreferencesManager
{
public:
    qint64 defaultItemCount() const override { return 250; }
    static void install() { sharedInstanceOfClass<LimitOf250>(); }
};

} // namespace

TEST_F(SearchOptionsTest, TheListingTypeSegmentAndThePriceFields)
{
    // Segment 0 stands for both listing types, 1 for auctions only and 2 for Buy It Now only.
    search->searchFilter()->setIncludeAuctions(true);
    search->searchFilter()->setIncludeBuyItNow(false);
    select();
    EXPECT_EQ(controller->auctionTypeSegmentedControl()->currentIndex(), 1);
    EXPECT_TRUE(controller->minPriceTextField()->isEnabled());
    EXPECT_TRUE(controller->priceRangeHintTextField()->isHidden());

    clickSegment(0);
    EXPECT_TRUE(search->searchFilter()->includeAuctions());
    EXPECT_TRUE(search->searchFilter()->includeBuyItNow());
    // With both types included, the price fields are switched off and the hint is shown in their
    // place.
    EXPECT_FALSE(controller->minPriceTextField()->isEnabled());
    EXPECT_FALSE(controller->maxPriceTextField()->isEnabled());
    EXPECT_FALSE(controller->priceRangeHintTextField()->isHidden());
    EXPECT_EQ(notices, (QStringList{"changed", "save"})) << "in this order";

    clickSegment(2);
    EXPECT_FALSE(search->searchFilter()->includeAuctions());
    EXPECT_TRUE(search->searchFilter()->includeBuyItNow());

    // The filter is changed behind the panel's back, so updateControls() has to read it again.
    // Neither type falls back to segment 0, the same as both.
    search->searchFilter()->setIncludeBuyItNow(false); // neither
    controller->updateControls();
    EXPECT_EQ(controller->auctionTypeSegmentedControl()->currentIndex(), 0);
    // The action accepts only its own segmented control and throws for a different sender.
    EXPECT_THROW(controller->auctionTypeAction(controller->eBaySitePopUp()), std::logic_error);
}

TEST_F(SearchOptionsTest, PricesAnnounceOnlyChangesAndStayOrdered)
{
    // Auctions are included so that the panel is set up for a search with usable price fields.
    search->searchFilter()->setIncludeAuctions(true);
    select();
    endEditing(controller->minPriceTextField(), QString());
    EXPECT_TRUE(notices.isEmpty()) << "an empty price while none is set";
    endEditing(controller->maxPriceTextField(), QStringLiteral("10"));
    EXPECT_EQ(notices, (QStringList{"changed", "save"}));
    notices.clear();
    // Prices are compared as numbers: "10.00" differs from "10" as text but is the same price, so
    // nothing is announced.
    endEditing(controller->maxPriceTextField(), QStringLiteral("10.00"));
    EXPECT_TRUE(notices.isEmpty()) << "the same price again";

    // A minimum of 20 now stands above the maximum of 10. The edit is announced once, and the two
    // prices trade places only in the next turn of the event loop, so the order can't be checked
    // before the drain below.
    endEditing(controller->minPriceTextField(), QStringLiteral("20"));
    EXPECT_EQ(notices, (QStringList{"changed", "save"}));
    drainMainThread(); // the next turn of the event loop
    EXPECT_DOUBLE_EQ(search->minPrice().toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(search->maxPrice().toDouble(), 20.0);
}

TEST_F(SearchOptionsTest, DistancesStayWithinTheServicesRange)
{
    select();
    struct Case
    {
        const char* typed;
        qint64 stored;
        // The rows run in order on one search, so each depends on the row before. The second "25"
        // is silent because 25 is already stored, "-5" is raised to 0, the eleven-digit number is
        // cut to INT_MAX, and "abc" counts as 0, which is news only because INT_MAX came before
        // it.
        bool announced;
    } cases[] = {{"25", 25, true}, {"25", 25, false}, {"-5", 0, true}, {"99999999999", INT_MAX, true},
                 {"abc", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        notices.clear();
        endEditing(controller->nearByMaxDistanceTextField(), QString::fromLatin1(c.typed));
        EXPECT_EQ(search->maxDistance(), c.stored);
        EXPECT_EQ(!notices.isEmpty(), c.announced);
        // The field is rewritten with the stored value, so typing "-5" leaves "0" on display.
        EXPECT_EQ(controller->nearByMaxDistanceTextField()->text(), QString::number(c.stored));
    }
}

TEST_F(SearchOptionsTest, TheItemCountFallsBackToThePreferencesDefault)
{
    // A count of 0 means that the search has none of its own, and the preferences' default of 300
    // is shown.
    search->setMaxItemCount(0);
    select();
    EXPECT_EQ(controller->maxItemCountPopUp()->currentText(), QStringLiteral("300 items"));
    const int before = controller->maxItemCountPopUp()->count();

    MVEbayPreferencesManager::forgetSharedInstance();
    LimitOf250::install();
    // Called twice on purpose: the first call adds an entry for 250, and the second must find that
    // entry instead of adding another, so the list grows by exactly one.
    controller->updateControls();
    controller->updateControls();
    EXPECT_EQ(controller->maxItemCountPopUp()->currentText(), QStringLiteral("250 items"));
    EXPECT_EQ(controller->maxItemCountPopUp()->count(), before + 1);
    // The shared instance outlives the test, so it is forgotten here to keep the 250 from reaching
    // later tests.
    MVEbayPreferencesManager::forgetSharedInstance();

    // Entries carry their count as data, so the choice does not depend on the wording of the
    // label.
    controller->maxItemCountPopUp()->setCurrentIndex(controller->maxItemCountPopUp()->findData(50));
    controller->showItemsSelected(controller->maxItemCountPopUp());
    EXPECT_EQ(search->maxItemCount(), 50u);
}

TEST_F(SearchOptionsTest, UnknownValuesGetOneUnknownEntryEach)
{
    search->setSiteID(999);
    search->setResultOrder(42);
    search->setCountryCode(QStringLiteral("QQ"));
    select();
    // With select() this makes three passes over the same unknown values, and each list must still
    // hold just one unknown entry.
    controller->updateControls();
    controller->updateControls();
    struct Case
    {
        QComboBox* box;
        const char* text;
    } cases[] = {{controller->eBaySitePopUp(), "Unknown eBay site"},
                 {controller->orderByPopUp(), "Unknown Sort Order"},
                 {controller->locationCountriesPopUp(), "Unknown Country"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.box->currentText(), QString::fromLatin1(c.text));
        EXPECT_EQ(countOf(c.box, QString::fromLatin1(c.text)), 1);
    }
    // Choosing the unknown entries changes nothing.
    notices.clear();
    // The unknown entries are the current ones at this point, so passing the boxes on amounts to
    // choosing them. The stored 999, 42 and "QQ" must survive, or merely opening the list would
    // lose a value the panel does not know.
    controller->eBaySiteSelected(controller->eBaySitePopUp());
    controller->orderBySelected(controller->orderByPopUp());
    controller->locationSelected(controller->locationCountriesPopUp());
    EXPECT_EQ(search->siteID(), 999);
    EXPECT_EQ(search->resultOrder(), 42);
    EXPECT_EQ(search->countryCode(), QStringLiteral("QQ"));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(SearchOptionsTest, TheConditionListNeverShowsNone)
{
    for (bool withFilter : {true, false}) {
        SCOPED_TRACE(withFilter ? "nothing enabled" : "no condition filter");
        // A new filter has no condition enabled, and null means that the search has no filter at
        // all. Both must end up with every condition enabled.
        search->setConditionFilter(withFilter ? std::make_shared<RZCConditionFilter>() : nullptr);
        select();
        // The filter is filled in on the search itself and not just in the list, so what is
        // searched agrees with the eight checked rows.
        ASSERT_TRUE(search->conditionFilter());
        EXPECT_EQ(search->conditionFilter()->enabledKeys(), RZCConditionFilter::allKeys());
        QTreeWidget* list = controller->conditionOutlineView();
        ASSERT_EQ(list->topLevelItemCount(), 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Checked);
        EXPECT_TRUE(notices.isEmpty()) << "not announced";
    }
    // Row 1 is the one behind isUsed(). Changing the item's check state is enough to reach the
    // filter, with no action called by hand.
    controller->conditionOutlineView()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(search->conditionFilter()->isUsed());
    EXPECT_EQ(notices, (QStringList{"changed", "save"}));
}

TEST_F(SearchOptionsTest, AnAspectValueSetAndClearedLeavesNoAspectsBehind)
{
    select();
    const auto result = resultWithAspects({{"Color", {{"Red", 3}, {"Blue", 2}}}});
    controller->setFindResult(result);
    // Choosing Red stores the set {Red} under "Color" and also remembers the whole aspect. Blue
    // stays in the remembered values with its count of 2, so the list can still offer it when a
    // later result leaves the aspect out.
    controller->setAspectValueSelected(QStringLiteral("Color"), QStringLiteral("Red"), true);
    EXPECT_EQ(search->aspectSets().value(QStringLiteral("Color")).value<qv::VariantSet>(),
              qv::VariantSet({QStringLiteral("Red")}));
    const QVariantList cached = search->cachedAspects().value(QStringLiteral("Color")).toList();
    ASSERT_EQ(cached.size(), 2);
    EXPECT_EQ(cached.at(1).toMap().value(QStringLiteral("valueName")).toString(), QStringLiteral("Blue"));
    EXPECT_EQ(cached.at(1).toMap().value(QStringLiteral("count")).toLongLong(), 2);
    EXPECT_EQ(controller->findResult(), nullptr) << "the list empties until the next result";

    // The first choice emptied the panel's result, so the same result is set again before the
    // value is cleared.
    controller->setFindResult(result);
    controller->setAspectValueSelected(QStringLiteral("Color"), QStringLiteral("Red"), false);
    // Removing the last value removes the "Color" key as well, instead of leaving an empty set,
    // and its remembered values go with it.
    EXPECT_TRUE(search->aspectSets().isEmpty());
    EXPECT_TRUE(search->cachedAspects().isEmpty());
}

TEST_F(SearchOptionsTest, RememberedAspectsComeFirstAndThoseInTheResultAreForgotten)
{
    // Three aspects are remembered, and "Size" is also in the result below. It must appear once,
    // as the result's own row, and leave the remembered ones.
    const QVariantList values{QVariantMap{{QStringLiteral("valueName"), QStringLiteral("x")}, {QStringLiteral("count"), 1}}};
    search->setCachedAspects({{QStringLiteral("brand"), values}, {QStringLiteral("Age"), values},
                              {QStringLiteral("Size"), values}});
    select();
    controller->setFindResult(resultWithAspects({{"Color", {{"Red", 3}}}, {"Size", {{"M", 4}}}}));
    EXPECT_EQ(aspectRows(), (QStringList{"Age", "brand", "Color", "Size"}));
    EXPECT_EQ(search->cachedAspects().keys(), (QStringList{"Age", "brand"}));
    // Bold marks a remembered aspect: row 0 is "Age", while row 2 is "Color" from the result.
    EXPECT_TRUE(controller->aspectsOutlineView()->topLevelItem(0)->font(0).bold());
    EXPECT_FALSE(controller->aspectsOutlineView()->topLevelItem(2)->font(0).bold());
    // Forgetting "Size" changes the search but is no edit by the user, so it is not announced.
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(SearchOptionsTest, TheListingTypeSegmentsShareTheWidthAndBothTabsAreKept)
{
    search->searchFilter()->setIncludeAuctions(true);
    select();
    controller->resize(460, 620);
    controller->show();
    ASSERT_TRUE(waitFor([&] { return controller->isVisible(); }));
    auto* segments = controller->auctionTypeSegmentedControl();
    segments->resize(300, segments->height());
    // The control is 300 wide and has three segments, so each gets 100.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(segments->tabSizeHint(i).width(), 100);
    EXPECT_FALSE(saveScreenshot(controller.get(), QStringLiteral("search-options-general")).isEmpty());
    controller->searchOptionsTabView()->setCurrentIndex(1);
    EXPECT_FALSE(saveScreenshot(controller.get(), QStringLiteral("search-options-advanced")).isEmpty());
}
