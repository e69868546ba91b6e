#pragma once

#include <core/searches/RZCCategoryPopupController.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCSearchRequest.h>
#include <platform/NotificationCenter.h>

#include <QFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// Posted after every edit of the search options (object: the search); the
// item list runs the search again.
inline const QString kSearchOptionsChangedNotification = QStringLiteral("kSearchOptionsChangedNotification");
// Posted by the item list after it changed the search itself.
inline const QString kSearchOptionsViewNeedsUpdateNotification =
    QStringLiteral("kSearchOptionsViewNeedsUpdateNotification");

// A transient popup frame: shown below an anchor, closed by a click outside
// or Escape.
class RZPopupFrame : public QFrame
{
    Q_OBJECT
public:
    // Takes the content.
    explicit RZPopupFrame(QWidget* content, QWidget* parent = nullptr);
    void showRelativeTo(QWidget* anchor);
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
};

// The listing-type control: three segments of equal width.
class RZSearchOptionsSegmentedControl : public QTabBar
{
    Q_OBJECT
public:
    explicit RZSearchOptionsSegmentedControl(QWidget* parent = nullptr);
    QSize tabSizeHint(int index) const override;
};

// The panel's tab view.
class RZSearchOptionsTabView : public QTabWidget
{
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;
};

// The panel in which the user edits the saved search selected in the source
// list. It changes the store's search in place and after every edit posts
// kSearchOptionsChangedNotification (object: the search), then
// "kSearchNeedsSaveNotification" with {"searchreq": the search}. The
// "Unknown ..." entries of the site, order and country menus are added once
// and then reused; distances are 0 to 2147483647. Main thread only.
class RZSearchOptionsViewController : public QWidget, public RZCCategoryPopupControllerDelegate
{
    Q_OBJECT
public:
    explicit RZSearchOptionsViewController(QWidget* parent = nullptr);
    ~RZSearchOptionsViewController() override;

    // Follows the selected search and its results; the controls need not
    // exist yet (they are built when the panel is first shown).
    void startObserving();
    // Builds the controls, the menus and the lists, filled from what was
    // followed so far, and starts observing; once.
    void loadView();

    RZCSearchRequestPtr search() const { return m_search; }
    void setSearch(const RZCSearchRequestPtr& search);
    RZCFindResultPtr findResult() const { return m_findResult; }
    void setFindResult(const RZCFindResultPtr& result);

    static QString displayNameForSearchResultOrder(qint64 order);

    // ---- actions ----
    void auctionTypeAction(QObject* sender);
    void eBaySiteSelected(QObject* sender);
    void showItemsSelected(QObject* sender);
    void orderBySelected(QObject* sender);
    void locationSelected(QObject* sender);
    void sellerSelected(QObject* sender);
    void conditionStateAction();
    void resetAttributesAction();
    void categoryPopupControllerChangedToCategory(RZCCategoryPopupController& controller,
                                                  const ESCategoryTypePtr& category) override;
    void selectCategory(const ESCategoryTypePtr& category);
    void controlTextDidEndEditing(QLineEdit* field);
    // A check box of the condition or filter list, or an aspect value.
    void setConditionKey(const QString& key, bool on);
    void setFilterKey(const QString& key, bool on);
    void setAspectValueSelected(const QString& aspect, const QString& value, bool on);

    void updateControls();
    void updateCategoryPopup();

    // ---- controls ----
    RZSearchOptionsSegmentedControl* auctionTypeSegmentedControl() const { return m_auctionType; }
    QLineEdit* querySearchField() const { return m_query; }
    QLineEdit* minPriceTextField() const { return m_minPrice; }
    QLineEdit* maxPriceTextField() const { return m_maxPrice; }
    QLabel* priceRangeHintTextField() const { return m_priceHint; }
    QLineEdit* nearByPostalCodeTextField() const { return m_postalCode; }
    QLineEdit* nearByMaxDistanceTextField() const { return m_distance; }
    QComboBox* eBaySitePopUp() const { return m_site; }
    QComboBox* maxItemCountPopUp() const { return m_maxItems; }
    QComboBox* orderByPopUp() const { return m_orderBy; }
    QComboBox* locationPopUp() const { return m_location; }
    QComboBox* locationCountriesPopUp() const { return m_countries; }
    QComboBox* sellerPopUp() const { return m_seller; }
    QLineEdit* sellerTextField() const { return m_sellers; }
    QComboBox* categoryPopUp() const { return m_category; }
    QTreeWidget* conditionOutlineView() const { return m_conditionList; }
    QTreeWidget* filterOutlineView() const { return m_filterList; }
    QTreeWidget* aspectsOutlineView() const { return m_aspectList; }
    RZSearchOptionsTabView* searchOptionsTabView() const { return m_tabs; }
    RZCCategoryPopupController& categoryPopupController() { return *m_categoryPopup; }

private:
    void buildGeneralTab(QWidget* tab);
    void buildAdvancedTab(QWidget* tab);
    void announceChange();
    void updateLocation();
    void reloadLists();
    void reloadAspects();
    void mergeCachedAspectsIntoResult();
    void askForCategory(const QString& categoryID);
    // Selects the entry with that tag (data), else the "unknown" entry,
    // added once, titled `unknown`.
    void selectTagOrUnknown(QComboBox* popUp, qint64 tag, const QString& unknown);

    bool m_loaded = false;
    bool m_updating = false;
    RZCSearchRequestPtr m_search;
    RZCFindResultPtr m_findResult;
    std::shared_ptr<RZCCategoryPopupController> m_categoryPopup;
    std::shared_ptr<RZCCategoryMenu> m_categoryMenu;
    // The popup holds its delegate weakly.
    std::shared_ptr<RZCCategoryPopupControllerDelegate> m_categoryDelegate;
    std::vector<qv::Observation> m_observations;

    RZSearchOptionsTabView* m_tabs = nullptr;
    RZSearchOptionsSegmentedControl* m_auctionType = nullptr;
    QLineEdit* m_query = nullptr;
    QLineEdit* m_minPrice = nullptr;
    QLineEdit* m_maxPrice = nullptr;
    QLabel* m_priceHint = nullptr;
    QLineEdit* m_postalCode = nullptr;
    QLineEdit* m_distance = nullptr;
    QComboBox* m_site = nullptr;
    QComboBox* m_maxItems = nullptr;
    QComboBox* m_orderBy = nullptr;
    QComboBox* m_location = nullptr;
    QComboBox* m_countries = nullptr;
    QComboBox* m_seller = nullptr;
    QLineEdit* m_sellers = nullptr;
    QComboBox* m_category = nullptr;
    QTreeWidget* m_conditionList = nullptr;
    QTreeWidget* m_filterList = nullptr;
    QTreeWidget* m_aspectList = nullptr;
};
