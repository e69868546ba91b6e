#pragma once

#include "RZCCategoryStorage.h"

#include <platform/NotificationCenter.h>

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class EFCategoryHistogram;
class RZCSearchRequest;
using EFCategoryHistogramPtr = std::shared_ptr<EFCategoryHistogram>;

// One entry of the category menu.
struct RZCCategoryMenuItem
{
    QString title;
    int indentationLevel = 0;
    ESCategoryTypePtr category;
};

// The pop-up button the controller fills; the search options supply one
// over their combo box. Main thread.
class RZCCategoryMenu
{
public:
    virtual ~RZCCategoryMenu() = default;
    virtual void removeAllItems() = 0;
    virtual void addItem(const RZCCategoryMenuItem& item) = 0;
    virtual int numberOfItems() const = 0;
    virtual void selectItemAtIndex(int index) = 0;
    // The category of the selected item; null without selection.
    virtual ESCategoryTypePtr selectedCategory() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Makes the button's title that of its selected item.
    virtual void synchronizeTitleAndSelectedItem() = 0;
};

class RZCCategoryPopupController;

class RZCCategoryPopupControllerDelegate
{
public:
    virtual ~RZCCategoryPopupControllerDelegate() = default;
    // The user picked a category.
    virtual void categoryPopupControllerChangedToCategory(RZCCategoryPopupController& controller,
                                                          const ESCategoryTypePtr& category)
    {
        (void)controller;
        (void)category;
    }
};

// Shows the category path of a search and the subcategories of its current
// category in a pop-up menu: the path's entries indented by depth, the
// current one selected, then its subcategories one level deeper, ordered by
// the last result's category counts when the search has keywords. Rebuilds
// whenever a storage stores categories. Main thread only.
class RZCCategoryPopupController
{
public:
    RZCCategoryPopupController();
    ~RZCCategoryPopupController();
    RZCCategoryPopupController(const RZCCategoryPopupController&) = delete;
    RZCCategoryPopupController& operator=(const RZCCategoryPopupController&) = delete;

    void setPopupButton(const std::shared_ptr<RZCCategoryMenu>& menu) { m_popupButton = menu; }
    std::shared_ptr<RZCCategoryMenu> popupButton() const { return m_popupButton; }
    void setDelegate(const std::shared_ptr<RZCCategoryPopupControllerDelegate>& delegate) { m_delegate = delegate; }

    // Starts observing the storages; empties and disables the menu.
    void awakeFromNib();

    QList<ESCategoryTypePtr> categoryStack() const { return m_categoryStack; }
    std::shared_ptr<RZCSearchRequest> lastSearchRequest() const { return m_lastSearchRequest; }
    void setLastSearchRequest(const std::shared_ptr<RZCSearchRequest>& searchRequest);
    QList<EFCategoryHistogramPtr> categoryHistograms() const { return m_categoryHistograms; }

    // The path of the category (null: the root) on the search's site, then
    // a rebuilt menu; an unknown path leaves the menu empty and disabled.
    void setCurrentCategory(const ESCategoryTypePtr& category);
    // The counts of the search's last result, kept only for a search with
    // keywords (else none); the search becomes lastSearchRequest either way.
    void setCategoryHistograms(const QList<EFCategoryHistogramPtr>& histograms,
                               const std::shared_ptr<RZCSearchRequest>& searchRequest);
    // The menu's action: tells the delegate the selected category.
    void categoryPopupAction();
    void updatePopup();

    RZCCategoryMenuItem menuItemForCategory(const ESCategoryTypePtr& category, int indentationLevel) const;
    // "Name (count)" with the count of the category's histogram, else the name.
    QString displayNameForCategory(const ESCategoryTypePtr& category) const;
    // [root] + ancestors + category; [root] for the root; none when an
    // ancestor is not stored.
    static std::optional<QList<ESCategoryTypePtr>> pathForCategory(const ESCategoryTypePtr& category,
                                                                   qint64 siteID);
    // "-1", "All Categories"; one record, made on first use.
    static ESCategoryTypePtr rootCategory();

private:
    qint64 siteID() const;
    EFCategoryHistogramPtr histogramForCategory(const ESCategoryTypePtr& category) const;

    std::shared_ptr<RZCCategoryMenu> m_popupButton;
    std::weak_ptr<RZCCategoryPopupControllerDelegate> m_delegate;
    QList<ESCategoryTypePtr> m_categoryStack;
    std::shared_ptr<RZCSearchRequest> m_lastSearchRequest;
    QList<EFCategoryHistogramPtr> m_categoryHistograms;
    qv::Observation m_storageChanged;
};
