/*
 * Lets the user edit one search request through two tabs of controls and keeps those controls in
 * step with it. Notifications bring in the selected search and its find result; updateControls
 * then copies the request into the widgets. A user action goes the other way: a handler stores the
 * new value in the request and calls announceChange, which posts the change, asks for a save,
 * drops the old result and refreshes the widgets. The flag m_updating separates the two
 * directions, so that filling in a control isn't taken for an edit. A search or result may arrive
 * before loadView has built the widgets; it is kept and shown once they exist.
 */
#include "RZSearchOptionsViewController.h"

#include "RZWindowNotifications.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCCategoryStorage.h>
#include <core/searches/RZCConditionFilter.h>
#include <core/searches/RZCCountryCodeManager.h>
#include <core/searches/RZCSearchFilter.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <core/searches/RZCSiteDescriptionManager.h>
#include <platform/VariantSet.h>
#include <xml-services/schema/Finding.h>
#include <xml-services/schema/Shopping.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

// Key in the userInfo of kRZSelectedSearchChanged under which the selected search travels.
const QString kSearchKey = QStringLiteral("search");
// Data of the first entry in the country menu. updateLocation checks that this entry is still at
// index 0 before it changes the label, so sorting or inserting above it would throw.
const QString kAnyCountryCode = QStringLiteral("ZZ");
// The counts offered from the start. A search with another count gets an entry of its own in
// updateControls.
const QList<int> kItemCounts{10, 20, 30, 50, 100, 200, 300, 500};
// Holds the condition or filter key of a row, or the value name in the aspect list. The custom
// roles start at UserRole + 1 because QComboBox keeps the data passed to addItem in UserRole
// itself.
constexpr int kKeyRole = Qt::UserRole + 1;
// Holds the aspect's name on each value row, so that the change handler needs no look at the
// parent row.
constexpr int kAspectRole = Qt::UserRole + 2;
// Marks the "Unknown ..." entry of a menu.
constexpr int kUnknownRole = Qt::UserRole + 3;

// Reports a broken assumption in the code, such as a handler called with the wrong control, by
// throwing std::logic_error. It doesn't return, so the checks that call it need no else branch.
[[noreturn]] void programmingError(const QString& text)
{
    throw std::logic_error(text.toStdString());
}

// The delegate the category popup holds weakly.
class CategoryDelegate : public RZCCategoryPopupControllerDelegate
{
public:
    explicit CategoryDelegate(RZSearchOptionsViewController* owner) : m_owner(owner) {}
    void categoryPopupControllerChangedToCategory(RZCCategoryPopupController& c, const ESCategoryTypePtr& cat) override
    {
        m_owner->categoryPopupControllerChangedToCategory(c, cat);
    }

private:
    // Plain back pointer. The controller owns this delegate through m_categoryDelegate, so the
    // pointer must not be used from a delegate kept alive beyond the controller.
    RZSearchOptionsViewController* m_owner;
};

// The category popup's menu over the combo box.
class ComboCategoryMenu : public RZCCategoryMenu
{
public:
    explicit ComboCategoryMenu(QComboBox* box) : m_box(box) {}
    void removeAllItems() override
    {
        // Emptied before the combo box, so that a selectedCategory call made while the box is
        // clearing finds no stale category.
        m_categories.clear();
        m_box->clear();
    }
    void addItem(const RZCCategoryMenuItem& item) override
    {
        // Three spaces for each level show the tree in a flat menu: an item at level 2 starts with
        // six spaces.
        m_box->addItem(QString(item.indentationLevel * 3, QLatin1Char(' ')) + item.title);
        // Index i here must match entry i of the combo box, since selectedCategory looks up by the
        // box's current index. Entries therefore have to be added and removed through this class
        // and not on the box directly.
        m_categories.append(item.category);
    }
    int numberOfItems() const override { return m_box->count(); }
    void selectItemAtIndex(int index) override { m_box->setCurrentIndex(index); }
    ESCategoryTypePtr selectedCategory() const override
    {
        const int i = m_box->currentIndex();
        // With nothing selected the index is -1, which gives null like an index past the end of
        // the list.
        return i >= 0 && i < m_categories.size() ? m_categories.at(i) : nullptr;
    }
    void setEnabled(bool enabled) override { m_box->setEnabled(enabled); }
    // Nothing to do: a combo box shows its current entry by itself.
    void synchronizeTitleAndSelectedItem() override {}

private:
    QComboBox* m_box;
    QList<ESCategoryTypePtr> m_categories;
};

// Formats a price with two decimals in the user's locale, so 12.5 reads "12.50" in English. A
// missing price gives an empty field rather than zero. controlTextDidEndEditing reads the text
// back with the same locale first.
QString numberText(const QVariant& value)
{
    return value.isValid() && !value.isNull() ? QLocale().toString(value.toDouble(), 'f', 2) : QString();
}

} // namespace

// ---- popup frame and small controls ----

RZPopupFrame::RZPopupFrame(QWidget* content, QWidget* parent) : QFrame(parent, Qt::Popup), m_content(content)
{
    setObjectName(QStringLiteral("RZPopupFrame"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // Adding the content to the layout also makes it a child of this frame, which then deletes it.
    layout->addWidget(content);
}

void RZPopupFrame::showRelativeTo(QWidget* anchor)
{
    // The size has to be settled first, because the position below is computed from width().
    adjustSize();
    // Centres the frame under the anchor. With an anchor 100 wide and a frame 300 wide the offset
    // is 50 - 150 = -100, so the frame sticks out 100 on both sides.
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height())) : QPoint();
    if (const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the frame within the screen's width: on an area from 0 to 1919 a frame 300 wide
        // starts at 1619 at the latest. The inner qMax keeps the upper bound from falling below
        // the lower one when the frame is wider than the screen; it then starts at the left edge.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
    }
    move(at);
    show();
}

RZSearchOptionsSegmentedControl::RZSearchOptionsSegmentedControl(QWidget* parent) : QTabBar(parent)
{
    setExpanding(true);
    setDrawBase(false);
}

QSize RZSearchOptionsSegmentedControl::tabSizeHint(int index) const
{
    QSize hint = QTabBar::tabSizeHint(index);
    // Shares the width equally: three segments in a control 300 wide get 100 each. Without tabs or
    // a width the normal hint stands, which also avoids a division by zero.
    if (count() > 0 && width() > 0)
        hint.setWidth(width() / count());
    return hint;
}

// ---- controller ----

RZSearchOptionsViewController::RZSearchOptionsViewController(QWidget* parent)
    : QWidget(parent), m_categoryPopup(std::make_shared<RZCCategoryPopupController>())
{
    setObjectName(QStringLiteral("RZSearchOptionsViewController"));
}

RZSearchOptionsViewController::~RZSearchOptionsViewController() = default;

// The order value is the index into the table, so 2 gives "Price + Shipping". A value outside 0 to
// 8 gives an empty string. The range check, the table and the loop that fills the sort menu in
// buildGeneralTab must be changed together.
QString RZSearchOptionsViewController::displayNameForSearchResultOrder(qint64 order)
{
    static const char* const names[] = {"End Date",       "Newly Listed", "Price + Shipping",
                                        "Price + Shipping (desc.)", "Price (desc.)", "Distance",
                                        "Best Match",     "Bid Count",    "Bid Count (desc.)"};
    if (order < 0 || order > 8)
        return QString();
    return MVLocalizedString(QString::fromLatin1(names[order]));
}

// Builds the view once; later calls return at once. The tabs come first because the category menu
// wraps the combo box that buildGeneralTab creates.
void RZSearchOptionsViewController::loadView()
{
    if (m_loaded)
        return;
    // updateControls, reloadAspects and updateCategoryPopup do nothing while this is false, so it
    // has to be set before the refresh at the end of this method.
    m_loaded = true;
    startObserving();
    auto* layout = new QVBoxLayout(this);
    m_tabs = new RZSearchOptionsTabView(this);
    m_tabs->setObjectName(QStringLiteral("searchOptionsTabView"));
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("generalSearchOptionsView"));
    auto* advanced = new QWidget;
    advanced->setObjectName(QStringLiteral("advancedSearchOptionsView"));
    buildGeneralTab(general);
    buildAdvancedTab(advanced);
    m_tabs->addTab(general, MVLocalizedString(QStringLiteral("General")));
    m_tabs->addTab(advanced, MVLocalizedString(QStringLiteral("Advanced")));
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs);

    m_categoryMenu = std::make_shared<ComboCategoryMenu>(m_category);
    m_categoryPopup->setPopupButton(m_categoryMenu);
    // The member keeps the delegate alive. The popup's weak reference alone would let it go when
    // this method returns.
    m_categoryDelegate = std::make_shared<CategoryDelegate>(this);
    m_categoryPopup->setDelegate(m_categoryDelegate);
    m_categoryPopup->awakeFromNib();
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex, so a
    // selection made by the popup controller doesn't come back here as an action.
    connect(m_category, qOverload<int>(&QComboBox::activated), this,
            [this] { m_categoryPopup->categoryPopupAction(); });

    // What arrived before the controls existed.
    updateControls();
    // updateControls leaves the category menu alone, so a result that came early needs this extra
    // step.
    if (m_findResult)
        updateCategoryPopup();
}

// Registers the four observers once; a second call finds m_observations filled and returns. The
// callbacks capture this, so the observations belong to the controller and must not outlive it.
void RZSearchOptionsViewController::startObserving()
{
    if (!m_observations.empty())
        return;
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    // A notification without a search yields a null pointer, which setSearch ignores.
    m_observations.push_back(center.observe(kRZSelectedSearchChanged, nullptr,
                                            [this](const qv::Notification& n) {
                                                setSearch(qv::objectCast<RZCSearchRequest>(n.userInfo.value(kSearchKey)));
                                            }));
    // The result is the notification's object. No object, or one of another type, casts to null
    // and clears the current result.
    m_observations.push_back(center.observe(kRZItemListControllerFindResultChanged, nullptr,
                                            [this](const qv::Notification& n) {
                                                setFindResult(std::dynamic_pointer_cast<RZCFindResult>(n.object));
                                                updateControls();
                                            }));
    // The record for the search's category may become available only when the storage changes, so
    // the menu is filled and the category looked up again.
    m_observations.push_back(center.observe(kRZCCategoryStorageChangedNotification, nullptr,
                                            [this](const qv::Notification&) {
                                                if (m_findResult)
                                                    updateCategoryPopup();
                                            }));
    m_observations.push_back(center.observe(kSearchOptionsViewNeedsUpdateNotification, nullptr,
                                            [this](const qv::Notification&) { updateControls(); }));
}

// Creates the controls and connects them to their actions; the values come later from
// updateControls. The signals used for menus and text fields aren't emitted when code sets an
// index or a text. The condition list has no such signal and relies on m_updating.
void RZSearchOptionsViewController::buildGeneralTab(QWidget* tab)
{
    auto* form = new QFormLayout(tab);
    m_query = new QLineEdit(tab);
    m_query->setObjectName(QStringLiteral("querySearchField"));
    form->addRow(MVLocalizedString(QStringLiteral("Keywords:")), m_query);

    m_auctionType = new RZSearchOptionsSegmentedControl(tab);
    m_auctionType->setObjectName(QStringLiteral("auctionTypeSegmentedControl"));
    m_auctionType->addTab(MVLocalizedString(QStringLiteral("All")));
    m_auctionType->addTab(MVLocalizedString(QStringLiteral("Auction")));
    m_auctionType->addTab(MVLocalizedString(QStringLiteral("Buy It Now")));
    form->addRow(MVLocalizedString(QStringLiteral("Listing type:")), m_auctionType);
    // Listens to clicks and not to currentChanged, which would also fire when updateControls sets
    // the segment and would then announce a change nobody made.
    connect(m_auctionType, &QTabBar::tabBarClicked, this, [this](int index) {
        // A click beside the tabs reports -1.
        if (index < 0)
            return;
        // auctionTypeAction reads the current index, so the clicked segment must be selected
        // before the call.
        m_auctionType->setCurrentIndex(index);
        auctionTypeAction(m_auctionType);
    });

    auto* prices = new QWidget(tab);
    auto* row = new QHBoxLayout(prices);
    row->setContentsMargins(0, 0, 0, 0);
    m_minPrice = new QLineEdit(prices);
    m_minPrice->setObjectName(QStringLiteral("minPriceTextField"));
    m_maxPrice = new QLineEdit(prices);
    m_maxPrice->setObjectName(QStringLiteral("maxPriceTextField"));
    row->addWidget(m_minPrice);
    row->addWidget(new QLabel(QStringLiteral("–"), prices));
    row->addWidget(m_maxPrice);
    form->addRow(MVLocalizedString(QStringLiteral("Price:")), prices);
    m_priceHint = new QLabel(MVLocalizedString(QStringLiteral("Choose auctions or Buy It Now to set a price range.")), tab);
    m_priceHint->setObjectName(QStringLiteral("priceRangeHintTextField"));
    m_priceHint->setWordWrap(true);
    form->addRow(QString(), m_priceHint);

    m_maxItems = new QComboBox(tab);
    m_maxItems->setObjectName(QStringLiteral("maxItemCountPopUp"));
    // The number itself is stored as the entry's data; showItemsSelected and updateControls work
    // with that and never parse the translated label.
    for (int count : kItemCounts)
        m_maxItems->addItem(mvFormat(MVLocalizedString(QStringLiteral("%@ items")), QString::number(count)), count);
    form->addRow(MVLocalizedString(QStringLiteral("Show:")), m_maxItems);

    m_site = new QComboBox(tab);
    m_site->setObjectName(QStringLiteral("eBaySitePopUp"));
    const RZCSiteDescriptionManager& sites = RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager();
    for (qint64 id : sites.supportedSiteIDs())
        m_site->addItem(sites.siteNameForSiteID(id), id);
    form->addRow(MVLocalizedString(QStringLiteral("eBay site:")), m_site);

    m_orderBy = new QComboBox(tab);
    m_orderBy->setObjectName(QStringLiteral("orderByPopUp"));
    for (int i = 0; i <= 8; ++i)
        m_orderBy->addItem(displayNameForSearchResultOrder(i), i);
    form->addRow(MVLocalizedString(QStringLiteral("Sort by:")), m_orderBy);

    m_category = new QComboBox(tab);
    m_category->setObjectName(QStringLiteral("categoryPopUp"));
    form->addRow(MVLocalizedString(QStringLiteral("Category:")), m_category);

    m_conditionList = new QTreeWidget(tab);
    m_conditionList->setObjectName(QStringLiteral("conditionOutlineView"));
    m_conditionList->setHeaderHidden(true);
    m_conditionList->setRootIsDecorated(false);
    // One row for each condition key. The check states set here reach no handler, as itemChanged
    // is connected after the loop.
    for (const QString& key : RZCConditionFilter::allKeys()) {
        auto* item = new QTreeWidgetItem(m_conditionList, {RZCConditionFilter::displayNameForConditionKey(key)});
        item->setData(0, kKeyRole, key);
        item->setCheckState(0, Qt::Unchecked);
    }
    form->addRow(MVLocalizedString(QStringLiteral("Condition:")), m_conditionList);
    connect(m_conditionList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (!m_updating)
            setConditionKey(item->data(0, kKeyRole).toString(), item->checkState(0) == Qt::Checked);
    });

    // editingFinished also comes when a field merely loses focus. controlTextDidEndEditing
    // compares the text with the stored value, so leaving a field untouched announces nothing.
    connect(m_query, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(m_query); });
    connect(m_minPrice, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(m_minPrice); });
    connect(m_maxPrice, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(m_maxPrice); });
    connect(m_maxItems, qOverload<int>(&QComboBox::activated), this, [this] { showItemsSelected(m_maxItems); });
    connect(m_site, qOverload<int>(&QComboBox::activated), this, [this] { eBaySiteSelected(m_site); });
    connect(m_orderBy, qOverload<int>(&QComboBox::activated), this, [this] { orderBySelected(m_orderBy); });
}

// Builds the second tab in the same way: menu entries carry the number or code the search stores,
// list rows carry their key, and the signals are connected after the rows exist.
void RZSearchOptionsViewController::buildAdvancedTab(QWidget* tab)
{
    auto* form = new QFormLayout(tab);
    m_location = new QComboBox(tab);
    m_location->setObjectName(QStringLiteral("locationPopUp"));
    // The data, 0 for available to and 1 for located in, is what the search filter stores.
    // updateLocation accepts just these two values.
    m_location->addItem(MVLocalizedString(QStringLiteral("Available to")), 0);
    m_location->addItem(MVLocalizedString(QStringLiteral("Located in")), 1);
    m_countries = new QComboBox(tab);
    m_countries->setObjectName(QStringLiteral("locationCountriesPopUp"));
    // Starts without a label, because its wording depends on the location mode; updateLocation
    // fills it in.
    m_countries->addItem(QString(), kAnyCountryCode);
    const QVariantMap countries = RZCCountryCodeManager::countryCodeDictionary();
    QStringList names = countries.keys();
    std::sort(names.begin(), names.end());
    // The map runs from country name to code: the name is shown and the code is stored in the
    // search.
    for (const QString& name : names)
        m_countries->addItem(name, countries.value(name));
    form->addRow(m_location, m_countries);

    m_postalCode = new QLineEdit(tab);
    m_postalCode->setObjectName(QStringLiteral("nearByPostalCodeTextField"));
    m_distance = new QLineEdit(tab);
    m_distance->setObjectName(QStringLiteral("nearByMaxDistanceTextField"));
    form->addRow(MVLocalizedString(QStringLiteral("Postal code:")), m_postalCode);
    form->addRow(MVLocalizedString(QStringLiteral("Within distance:")), m_distance);

    m_seller = new QComboBox(tab);
    m_seller->setObjectName(QStringLiteral("sellerPopUp"));
    // The three numbers are the filter's excludeSellers mode. 0 means that the seller field has no
    // effect and is disabled.
    m_seller->addItem(MVLocalizedString(QStringLiteral("Any seller")), 0);
    m_seller->addItem(MVLocalizedString(QStringLiteral("Exclude sellers")), 1);
    m_seller->addItem(MVLocalizedString(QStringLiteral("Only sellers")), 2);
    m_sellers = new QLineEdit(tab);
    m_sellers->setObjectName(QStringLiteral("sellerTextField"));
    form->addRow(m_seller, m_sellers);

    m_filterList = new QTreeWidget(tab);
    m_filterList->setObjectName(QStringLiteral("filterOutlineView"));
    m_filterList->setHeaderHidden(true);
    m_filterList->setRootIsDecorated(false);
    for (const QString& key : RZCSearchFilter::allOnlyKeys()) {
        auto* item = new QTreeWidgetItem(m_filterList, {RZCSearchFilter::displayNameForSearchFilterKey(key)});
        item->setData(0, kKeyRole, key);
        item->setCheckState(0, Qt::Unchecked);
    }
    form->addRow(MVLocalizedString(QStringLiteral("Only:")), m_filterList);
    connect(m_filterList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (!m_updating)
            setFilterKey(item->data(0, kKeyRole).toString(), item->checkState(0) == Qt::Checked);
    });

    m_aspectList = new QTreeWidget(tab);
    m_aspectList->setObjectName(QStringLiteral("aspectsOutlineView"));
    m_aspectList->setColumnCount(2);
    m_aspectList->setHeaderLabels({MVLocalizedString(QStringLiteral("Item Specifics")), QString()});
    form->addRow(m_aspectList);
    connect(m_aspectList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // Only value rows can be ticked. Top-level rows are aspect names without a parent, and
        // column 1 holds the count.
        if (m_updating || column != 0 || !item->parent())
            return;
        setAspectValueSelected(item->data(0, kAspectRole).toString(), item->data(0, kKeyRole).toString(),
                               item->checkState(0) == Qt::Checked);
    });
    auto* reset = new QPushButton(MVLocalizedString(QStringLiteral("Reset")), tab);
    reset->setObjectName(QStringLiteral("resetAttributesButton"));
    form->addRow(reset);
    connect(reset, &QPushButton::clicked, this, [this] { resetAttributesAction(); });

    connect(m_location, qOverload<int>(&QComboBox::activated), this, [this] { locationSelected(m_location); });
    connect(m_countries, qOverload<int>(&QComboBox::activated), this, [this] { locationSelected(m_countries); });
    connect(m_seller, qOverload<int>(&QComboBox::activated), this, [this] { sellerSelected(m_seller); });
    connect(m_postalCode, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(m_postalCode); });
    connect(m_distance, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(m_distance); });
    connect(m_sellers, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(m_sellers); });
}

// ---- search and result ----

void RZSearchOptionsViewController::setSearch(const RZCSearchRequestPtr& search)
{
    if (!search)
        return; // a stage was selected: the last search stays
    // The old result belongs to the previous search, so it is dropped along with it. The aspect
    // list then stays empty until a result for the new search arrives.
    m_search = search;
    m_findResult.reset();
    askForCategory(search->categoryIDString());
    updateControls();
}

// Takes the result for the current search, or null to clear it. The cached aspects must be merged
// in before reloadAspects, which shows just what the result contains. The merge runs even when the
// view isn't loaded yet.
void RZSearchOptionsViewController::setFindResult(const RZCFindResultPtr& result)
{
    m_findResult = result;
    if (result) {
        mergeCachedAspectsIntoResult();
        updateCategoryPopup();
    }
    reloadAspects();
}

// Asks the storage of the search's site about a category and drops the answer. An ID that isn't a
// number, including an empty one, is asked for as -1. The menu itself is refreshed by the observer
// for storage changes.
void RZSearchOptionsViewController::askForCategory(const QString& categoryID)
{
    if (!m_search)
        return;
    bool ok = false;
    const qint64 id = categoryID.toLongLong(&ok);
    if (const auto storage = RZCCategoryStorage::sharedCategoryStorageForSiteID(m_search->siteID()))
        storage->hasInformationForCategoryID(ok ? id : -1, true);
}

// Last step of each edit; the new value must be in the search before the call. updateControls
// rewrites the widgets from the search, so whatever a handler hasn't stored yet is lost from the
// display.
void RZSearchOptionsViewController::announceChange()
{
    if (!m_search)
        return;
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    center.postNotificationName(kSearchOptionsChangedNotification, m_search);
    // Here the search travels in the userInfo and the object stays empty, unlike in the
    // notification above. Observers of the two must look in different places.
    center.postNotificationName(kRZCSearchNeedsSaveNotification, {},
                                {{QStringLiteral("searchreq"), qv::objectVariant(m_search)}});
    // The result answered the request as it was before the edit. Code that needs its aspects, as
    // setAspectValueSelected does, has to read them before announcing.
    m_findResult.reset();
    updateControls();
}

// ---- actions ----

void RZSearchOptionsViewController::auctionTypeAction(QObject* sender)
{
    if (sender != m_auctionType)
        programmingError(QStringLiteral("sender == self.auctionTypeSegmentedControl"));
    if (!m_search)
        return;
    const RZCSearchFilterPtr filter = m_search->searchFilter();
    // Segment 0 includes both kinds, 1 auctions alone and 2 Buy It Now alone. updateControls does
    // the reverse mapping, so the two must agree.
    switch (m_auctionType->currentIndex()) {
    case 0:
        filter->setIncludeAuctions(true);
        filter->setIncludeBuyItNow(true);
        break;
    case 1:
        filter->setIncludeAuctions(true);
        filter->setIncludeBuyItNow(false);
        break;
    case 2:
        filter->setIncludeAuctions(false);
        filter->setIncludeBuyItNow(true);
        break;
    default:
        break;
    }
    announceChange();
}

void RZSearchOptionsViewController::eBaySiteSelected(QObject* sender)
{
    if (sender != m_site)
        programmingError(QStringLiteral("sender == self.eBaySitePopUp"));
    // The "Unknown eBay site" entry has no data, so its tag is invalid and choosing it leaves the
    // search as it is. An ID the site manager doesn't support is turned away too.
    const QVariant tag = m_site->currentData();
    if (!m_search || !tag.isValid() ||
        !RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().supportedSiteIDs().contains(tag.toLongLong()))
        return;
    m_search->setSiteID(tag.toLongLong());
    announceChange();
    MVLog("selected site: %li", long(tag.toLongLong()));
}

void RZSearchOptionsViewController::showItemsSelected(QObject* sender)
{
    if (sender != m_maxItems)
        programmingError(QStringLiteral("sender == self.maxItemCountPopUp"));
    const qint64 count = m_maxItems->currentData().toLongLong();
    // Each entry must carry a count of at least 1. This is checked before the search, so a bad
    // entry throws even when no search is selected.
    if (count < 1)
        programmingError(mvFormat("unexpected maxItemCount value, got: %@ from %@", QString::number(count),
                                  m_maxItems->objectName()));
    if (!m_search)
        return;
    m_search->setMaxItemCount(quint64(count));
    MVLog("count: %li", long(count));
    announceChange();
}

void RZSearchOptionsViewController::orderBySelected(QObject* sender)
{
    if (sender != m_orderBy)
        programmingError(QStringLiteral("sender == self.orderByPopUp"));
    const QVariant tag = m_orderBy->currentData();
    if (!m_search || !tag.isValid())
        return; // the unknown entry names no order
    m_search->setResultOrder(tag.toLongLong());
    announceChange();
}

// Serves both the mode menu and the country menu, and tells them apart by the sender.
void RZSearchOptionsViewController::locationSelected(QObject* sender)
{
    if (!m_search)
        return;
    if (sender == m_location) {
        m_search->searchFilter()->setListedInLocatedInAvailableTo(m_location->currentData().toLongLong());
        // Changes the label of the first country entry to suit the new mode. The filter is set
        // first because updateLocation compares it with the menu and throws if they differ.
        updateLocation();
    } else if (sender == m_countries) {
        const QVariant code = m_countries->currentData();
        if (!code.isValid())
            return; // the unknown entry
        m_search->setCountryCode(code.toString());
    }
    announceChange();
}

void RZSearchOptionsViewController::sellerSelected(QObject* sender)
{
    Q_UNUSED(sender);
    if (!m_search)
        return;
    const qint64 mode = m_seller->currentData().toLongLong();
    m_search->searchFilter()->setExcludeSellers(mode);
    // The names typed into the field stay in the filter when the mode goes back to 0; only editing
    // is switched off.
    m_sellers->setEnabled(mode != 0);
    announceChange();
}

void RZSearchOptionsViewController::conditionStateAction()
{
    announceChange();
}

void RZSearchOptionsViewController::resetAttributesAction()
{
    if (!m_search)
        return;
    // Selection and cache have to go together. Cached aspects left behind would be merged into the
    // next result and show up again without a tick.
    m_search->setAspectSets({});
    m_search->setCachedAspects({});
    announceChange();
}

void RZSearchOptionsViewController::categoryPopupControllerChangedToCategory(RZCCategoryPopupController& controller,
                                                                            const ESCategoryTypePtr& category)
{
    Q_UNUSED(controller);
    selectCategory(category);
}

// Stores the category as a plain decimal ID. Null, a text that isn't a number and a negative
// number all become "-1". Without a category the popup goes to the root category.
void RZSearchOptionsViewController::selectCategory(const ESCategoryTypePtr& category)
{
    if (!m_search)
        return;
    bool ok = false;
    const qint64 id = category ? category->categoryID().toLongLong(&ok) : -1;
    m_search->setCategoryIDString(ok && id >= 0 ? QString::number(id) : QStringLiteral("-1"));
    askForCategory(m_search->categoryIDString());
    m_categoryPopup->setCurrentCategory(category ? category : RZCCategoryPopupController::rootCategory());
    announceChange();
}

// Stores the text of a field in the search, and announces it only if it differs from what the
// search holds. Surrounding spaces are dropped first.
void RZSearchOptionsViewController::controlTextDidEndEditing(QLineEdit* field)
{
    // A field can lose focus while updateControls is disabling it, which ends its editing; that
    // must not count as input.
    if (!m_search || m_updating)
        return;
    const QString text = field->text().trimmed();
    if (field == m_minPrice || field == m_maxPrice) {
        bool ok = false;
        // The user's notation goes first, so "12,50" is 12.5 in a German locale. Text the locale
        // rejects is tried again with a decimal point, and if that fails too the value is 0.
        double value = QLocale().toDouble(text, &ok);
        if (!ok)
            value = text.toDouble(&ok);
        if (!ok)
            value = 0;
        const QVariant stored = field == m_minPrice ? m_search->minPrice() : m_search->maxPrice();
        // qFuzzyCompare doesn't work when one side is 0, so both are shifted by 1. A missing price
        // counts as 0: entering 0 where none is stored compares 1 with 1 and changes nothing.
        if (qFuzzyCompare(1.0 + value, 1.0 + (stored.isValid() ? stored.toDouble() : 0.0)))
            return;
        // An emptied field removes the limit instead of storing 0. With 10 stored, an empty text
        // differs from it and passes the check above, then an invalid variant is set.
        const QVariant number = text.isEmpty() ? QVariant() : QVariant(value);
        if (field == m_minPrice)
            m_search->setMinPrice(number);
        else
            m_search->setMaxPrice(number);
        announceChange();
    } else if (field == m_distance) {
        bool ok = false;
        const qlonglong parsed = text.toLongLong(&ok);
        // Distances stay within what the service takes.
        const qint64 distance = ok ? std::clamp<qlonglong>(parsed, 0, INT_MAX) : 0;
        if (distance != m_search->maxDistance()) {
            m_search->setMaxDistance(distance);
            announceChange();
        } else {
            // Nothing is announced here, so no refresh would tidy up the field. With 0 stored,
            // "abc" is parsed as 0 and the field is set back to "0".
            field->setText(QString::number(distance));
        }
    } else if (field == m_postalCode) {
        if (text != m_search->locatedPostalCode()) {
            m_search->setLocatedPostalCode(text);
            announceChange();
        }
    } else if (field == m_query) {
        if (text != m_search->query()) {
            m_search->setQuery(text);
            announceChange();
        }
    } else if (field == m_sellers) {
        if (text != m_search->searchFilter()->includedSellersString()) {
            m_search->searchFilter()->setIncludedSellersString(text);
            announceChange();
        }
    } else {
        MVLogWrite(mvFormat("WARNING: unhandled textField %@ with value: %@", field->objectName(), text));
    }
}

// Stores one ticked or cleared condition. A value that is already as wanted returns early, without
// a notification or a save.
void RZSearchOptionsViewController::setConditionKey(const QString& key, bool on)
{
    if (!m_search || !m_search->conditionFilter())
        return;
    const QVariant value = m_search->conditionFilter()->valueForKey(key);
    if (value.toBool() == on)
        return;
    m_search->conditionFilter()->setValueForKey(on, key);
    conditionStateAction();
}

void RZSearchOptionsViewController::setFilterKey(const QString& key, bool on)
{
    if (!m_search)
        return;
    const QVariant value = m_search->searchFilter()->valueForKey(key);
    if (value.toBool() == on)
        return;
    // Stored as the number 1 or 0 and not as a bool; reloadLists reads these values back as
    // numbers.
    m_search->searchFilter()->setValueForKey(on ? 1 : 0, key);
    announceChange();
}

// Keeps two maps in step. aspectSets maps an aspect to the set of chosen value names;
// cachedAspects maps it to a list of values with their counts, so that
// mergeCachedAspectsIntoResult can show the aspect when a later result lacks it.
void RZSearchOptionsViewController::setAspectValueSelected(const QString& aspect, const QString& value, bool on)
{
    if (!m_search)
        return;
    QVariantMap cached = m_search->cachedAspects();
    QVariantMap sets = m_search->aspectSets();
    // An aspect without a selection has no entry in the map, which yields an empty set.
    qv::VariantSet set = sets.value(aspect).value<qv::VariantSet>();
    if (set.contains(value) == on)
        return;
    if (on)
        set.insert(value);
    else
        set.remove(value);
    if (!set.isEmpty()) {
        sets.insert(aspect, qv::variantSet(set));
        QVariantList values;
        // The values are copied now, from the result on display, because announceChange drops that
        // result.
        const auto container = m_findResult ? m_findResult->aspectHistogramContainer() : nullptr;
        const MVArrayPtr aspects = container ? container->aspects() : nullptr;
        for (qsizetype i = 0; aspects && i < aspects->count(); ++i) {
            const auto a = aspects->objectAt<EFAspect>(i);
            if (!a || a->name() != aspect || !a->valueHistograms())
                continue;
            // Copies all values of the aspect, not just the chosen ones, so that the others can
            // still be picked after a merge.
            for (qsizetype j = 0; j < a->valueHistograms()->count(); ++j)
                if (const auto v = a->valueHistograms()->objectAt<EFAspectValueHistogram>(j))
                    values.append(QVariantMap{{QStringLiteral("valueName"), v->valueName()},
                                              {QStringLiteral("count"), v->count()}});
        }
        cached.insert(aspect, values);
    } else {
        // The last value of the aspect was cleared, so the aspect leaves both maps; an empty set
        // is never stored.
        sets.remove(aspect);
        cached.remove(aspect);
    }
    if (!sets.isEmpty()) {
        m_search->setAspectSets(sets);
        m_search->setCachedAspects(cached);
    } else {
        // With no selection left in any aspect, the cache is emptied as a whole, including entries
        // for other aspects.
        m_search->setAspectSets({});
        m_search->setCachedAspects({});
    }
    announceChange();
}

// Adds the aspects remembered from earlier results that this result lacks; otherwise the user
// couldn't see or clear a selection made there. Aspects the result does contain leave the cache,
// since the result has current values for them.
void RZSearchOptionsViewController::mergeCachedAspectsIntoResult()
{
    if (!m_search || !m_findResult)
        return;
    QStringList names = m_search->cachedAspects().keys();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Each missing aspect is put at the front of the list, so going backwards gives ascending
    // order: with Brand and Color, Color is prepended first and Brand then lands above it.
    std::reverse(names.begin(), names.end());
    auto container = m_findResult->aspectHistogramContainer();
    // A container is created only when there is something to add; a result without aspects and
    // without a cache stays untouched.
    if (!container && !names.isEmpty()) {
        container = std::make_shared<EFAspectHistogramContainer>();
        m_findResult->setAspectHistogramContainer(container);
    }
    if (!container)
        return;
    MVArrayPtr aspects = container->aspects();
    if (!aspects) {
        aspects = std::make_shared<MVArray>();
        container->setAspects(aspects);
    }
    QStringList present;
    for (const QString& name : names) {
        bool found = false;
        for (qsizetype i = 0; i < aspects->count() && !found; ++i)
            if (const auto a = aspects->objectAt<EFAspect>(i))
                found = a->name() == name;
        // Only noted here and removed from the cache after the loop, in a single update of the
        // search.
        if (found) {
            present.append(name);
            continue;
        }
        auto aspect = std::make_shared<EFAspect>();
        aspect->setName(name);
        auto values = std::make_shared<MVArray>();
        for (const QVariant& entry : m_search->cachedAspects().value(name).toList()) {
            auto v = std::make_shared<EFAspectValueHistogram>();
            v->setValueName(entry.toMap().value(QStringLiteral("valueName")).toString());
            // The count is the one from when the value was chosen, not one for the current result.
            v->setCount(entry.toMap().value(QStringLiteral("count")).toLongLong());
            values->append(MVGeneratedObjectPtr(v));
        }
        aspect->setValueHistograms(values);
        aspects->items().prepend(qv::objectVariant(aspect));
    }
    if (!present.isEmpty()) {
        QVariantMap cached = m_search->cachedAspects();
        for (const QString& name : present)
            cached.remove(name);
        m_search->setCachedAspects(cached);
    }
}

// ---- refreshing ----

void RZSearchOptionsViewController::selectTagOrUnknown(QComboBox* popUp, qint64 tag, const QString& unknown)
{
    const int index = popUp->findData(tag);
    if (index >= 0) {
        popUp->setCurrentIndex(index);
        return;
    }
    // One entry stands for every value the menu lacks, reused on each refresh.
    int entry = popUp->findData(true, kUnknownRole);
    if (entry < 0) {
        popUp->addItem(unknown);
        entry = popUp->count() - 1;
        popUp->setItemData(entry, true, kUnknownRole);
    }
    popUp->setCurrentIndex(entry);
}

// Labels the first country entry to suit the location mode: "All Countries" for 0 and "Any
// Country" for 1. The mode menu must already show the filter's mode, which is why updateControls
// sets it just before the call.
void RZSearchOptionsViewController::updateLocation()
{
    const qint64 mode = m_search ? m_search->searchFilter()->listedInLocatedInAvailableTo() : 0;
    if (m_countries->itemData(0).toString() != kAnyCountryCode)
        programmingError(mvFormat("unexpected first menu item: %@", m_countries->itemText(0)));
    if (mode != 0 && mode != 1) {
        // A value from a file or the cloud: shown as no choice, never fatal.
        MVLogWrite(mvFormat("unexpected search filter value for listedInLocatedInAvailableTo: %@",
                            QString::number(mode)));
        m_countries->setItemText(0, QString());
        return;
    }
    // Reached only for modes 0 and 1, for which the menu has an entry. A difference here means
    // that a caller changed one side without the other.
    if (m_location->currentData().toLongLong() != mode)
        programmingError(QStringLiteral("location popUp and search filter do NOT match"));
    m_countries->setItemText(0, mode == 1 ? MVLocalizedString(QStringLiteral("Any Country"))
                                          : MVLocalizedString(QStringLiteral("All Countries")));
}

// Copies the whole search into the widgets. It needs both the built view and a search, and returns
// quietly without either, so callers may use it at any time.
void RZSearchOptionsViewController::updateControls()
{
    if (!m_loaded || !m_search)
        return;
    m_updating = true;
    const RZCSearchFilterPtr filter = m_search->searchFilter();
    const bool auctions = filter->includeAuctions();
    const bool fixed = filter->includeBuyItNow();
    // Auctions alone give 1 and Buy It Now alone gives 2. Both together give 0, and so does a
    // filter with neither.
    const int segment = auctions && !fixed ? 1 : (fixed && !auctions ? 2 : 0);
    m_auctionType->setCurrentIndex(segment);

    m_query->setText(m_search->query());
    m_minPrice->setText(numberText(m_search->minPrice()));
    m_maxPrice->setText(numberText(m_search->maxPrice()));
    m_postalCode->setText(m_search->locatedPostalCode());
    m_distance->setText(QString::number(m_search->maxDistance()));
    // A price range can be entered only for a single listing type. For "All" the fields are
    // disabled and the hint is shown instead.
    m_minPrice->setEnabled(segment != 0);
    m_maxPrice->setEnabled(segment != 0);
    m_priceHint->setHidden(segment != 0);

    qint64 count = qint64(m_search->maxItemCount());
    // 0 means that the search has no count of its own. The preference is shown, or 300 if there
    // are no preferences; the search itself keeps its 0.
    if (count == 0) {
        const auto preferences = RZCPreferencesManager::sharedInstance();
        count = preferences ? preferences->defaultItemCount() : 300;
    }
    // A count missing from the menu is appended: 75 adds "75 items" at the end, and the next
    // refresh finds that entry again.
    if (m_maxItems->findData(count) < 0)
        m_maxItems->addItem(mvFormat(MVLocalizedString(QStringLiteral("%@ items")), QString::number(count)), count);
    m_maxItems->setCurrentIndex(m_maxItems->findData(count));

    selectTagOrUnknown(m_site, m_search->siteID(), MVLocalizedString(QStringLiteral("Unknown eBay site")));

    RZCConditionFilterPtr conditions = m_search->conditionFilter();
    // The filter is created in the search itself, because reloadLists uses it without a check and
    // setConditionKey ignores clicks when there is none.
    if (!conditions) {
        conditions = std::make_shared<RZCConditionFilter>();
        m_search->setConditionFilter(conditions);
    }
    // A filter that isn't refined gets all conditions switched on, which reloadLists then shows as
    // ticks.
    if (!conditions->isRefined())
        conditions->enableAll();
    reloadLists();

    selectTagOrUnknown(m_orderBy, m_search->resultOrder(), MVLocalizedString(QStringLiteral("Unknown Sort Order")));

    // Works like selectTagOrUnknown, but with a country code, which is a string. The unknown entry
    // has no data, so locationSelected ignores it.
    if (m_countries->findData(m_search->countryCode()) >= 0) {
        m_countries->setCurrentIndex(m_countries->findData(m_search->countryCode()));
    } else {
        MVLogWrite(mvFormat("WARNING: could not find entry for country code: %@", m_search->countryCode()));
        int entry = m_countries->findData(true, kUnknownRole);
        if (entry < 0) {
            m_countries->addItem(MVLocalizedString(QStringLiteral("Unknown Country")));
            entry = m_countries->count() - 1;
            m_countries->setItemData(entry, true, kUnknownRole);
        }
        m_countries->setCurrentIndex(entry);
    }

    // A mode the menu lacks gives -1 and so no selection; updateLocation logs that case and
    // returns before comparing the two.
    m_location->setCurrentIndex(m_location->findData(filter->listedInLocatedInAvailableTo()));
    updateLocation();

    const qint64 seller = filter->excludeSellers();
    // A mode the menu doesn't know shows the first entry, "Any seller".
    m_seller->setCurrentIndex(qMax(0, m_seller->findData(seller)));
    m_sellers->setEnabled(seller != 0);
    m_sellers->setText(filter->includedSellersString());
    m_updating = false;
}

// Sets the ticks in the condition and filter lists and rebuilds the aspects. The search and its
// condition filter must exist; updateControls ensures both.
void RZSearchOptionsViewController::reloadLists()
{
    // The former value is restored at the end. Setting false there would end the protection of
    // updateControls, which calls this halfway through its work.
    const bool wasUpdating = m_updating;
    m_updating = true;
    for (int i = 0; i < m_conditionList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_conditionList->topLevelItem(i);
        const QVariant value = m_search->conditionFilter()->valueForKey(row->data(0, kKeyRole).toString());
        row->setCheckState(0, value.toBool() ? Qt::Checked : Qt::Unchecked);
    }
    for (int i = 0; i < m_filterList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_filterList->topLevelItem(i);
        const QVariant value = m_search->searchFilter()->valueForKey(row->data(0, kKeyRole).toString());
        // Each filter value must be readable as a number; a key for which the filter returns an
        // invalid variant throws here.
        if (!value.canConvert<qlonglong>())
            programmingError(QStringLiteral("[object isKindOfClass:[NSNumber class]]"));
        row->setCheckState(0, value.toLongLong() != 0 ? Qt::Checked : Qt::Unchecked);
    }
    m_updating = wasUpdating;
    reloadAspects();
}

// Rebuilds the tree from the result, with a row for each aspect and its values below it. Without a
// result the list is just cleared. A null search is allowed and means no ticks.
void RZSearchOptionsViewController::reloadAspects()
{
    if (!m_loaded)
        return;
    const bool wasUpdating = m_updating;
    m_updating = true;
    m_aspectList->clear();
    const auto container = m_findResult ? m_findResult->aspectHistogramContainer() : nullptr;
    const MVArrayPtr aspects = container ? container->aspects() : nullptr;
    const QVariantMap sets = m_search ? m_search->aspectSets() : QVariantMap();
    const QVariantMap cached = m_search ? m_search->cachedAspects() : QVariantMap();
    for (qsizetype i = 0; aspects && i < aspects->count(); ++i) {
        const auto aspect = aspects->objectAt<EFAspect>(i);
        if (!aspect)
            continue;
        auto* row = new QTreeWidgetItem(m_aspectList, {aspect->name()});
        QFont font = row->font(0);
        // Bold marks an aspect that is still in the cache. After a merge those are the ones
        // carried over from an earlier result, as aspects found in the result have left the cache.
        font.setBold(cached.contains(aspect->name()));
        row->setFont(0, font);
        const qv::VariantSet selected = sets.value(aspect->name()).value<qv::VariantSet>();
        for (qsizetype j = 0; aspect->valueHistograms() && j < aspect->valueHistograms()->count(); ++j) {
            const auto value = aspect->valueHistograms()->objectAt<EFAspectValueHistogram>(j);
            if (!value)
                continue;
            auto* child = new QTreeWidgetItem(row, {value->valueName(), QString::number(value->count())});
            child->setData(0, kKeyRole, value->valueName());
            child->setData(0, kAspectRole, aspect->name());
            // The ticks come from the search and not from the result, so a selection survives a
            // new result.
            child->setCheckState(0, selected.contains(value->valueName()) ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_aspectList->expandAll();
    m_updating = wasUpdating;
}

// Fills the category menu from the result's histograms and selects the search's category. Without
// a result the histogram list is empty.
void RZSearchOptionsViewController::updateCategoryPopup()
{
    if (!m_loaded || !m_search)
        return;
    bool ok = false;
    const qint64 id = m_search->categoryIDString().toLongLong(&ok);
    const auto storage = RZCCategoryStorage::sharedCategoryStorageForSiteID(m_search->siteID());
    // An ID that isn't a number is looked up as -1. If the storage is missing or has no such
    // record, the root category is selected below; the observer for storage changes runs this
    // again later.
    const ESCategoryTypePtr record = storage ? storage->categoryForCategoryID(ok ? id : -1) : nullptr;
    QList<EFCategoryHistogramPtr> histograms;
    if (const auto container = m_findResult ? m_findResult->categoryHistogramContainer() : nullptr)
        histograms = container->allHistogramsDeep();
    m_categoryPopup->setCategoryHistograms(histograms, m_search);
    m_categoryPopup->setCurrentCategory(record ? record : RZCCategoryPopupController::rootCategory());
}
