/*
 * Runs the main window's tool bar: it creates the search field and buttons, puts them into tool
 * bar items, keeps their state right and carries out their actions. The constructor makes the
 * controls, and awakeFromNib() must follow once to build the bar, start the search options panel
 * and observe the notifications that can change a button's state. Validation methods derive text,
 * icon and enabled state from the selected item, the selected search and the preferences, which
 * are looked up afresh each time. The actions test their own conditions again, change the model
 * and then validate the bar so that it shows the result.
 */
#include "RZMainWindowToolbarController.h"

#include "RZItemListController.h"
#include "RZRecommendationsViewController.h"
#include "RZSharingServiceManager.h"
#include "RZShellNotifications.h"
#include "RZSourceListController.h"

#include <MVKit/MVAlertPanel.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/widgets/MVAbstractValidator.h>
#include <MVKit/widgets/MVControlExtensions.h>
#include <MVKit/widgets/MVToolbar.h>
#include <MVKit/widgets/MVToolbarItem.h>
#include <app/detail/RZSearchOptionsViewController.h>
#include <app/resources/RZResources.h>
#include <core/items/RZCFavoritesManager.h>
#include <core/items/RZCImagePathCache.h>
#include <core/items/RZCItemStorage.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>
#include <core/searches/RZCSiteDescriptionManager.h>
#include <platform/NotificationCenter.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolButton>
#include <stdexcept>

namespace {

QIcon toolbarIcon(const QString& name)
{
    return QIcon(RZImageNamed(name));
}

// Wraps a control in a named box with narrow side margins. The control becomes a child of the box
// and is deleted with it; the box itself has no parent until its receiver gives it one.
QWidget* container(const QString& name, QWidget* content)
{
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(2, 0, 2, 0);
    content->setParent(box);
    layout->addWidget(content);
    return box;
}

} // namespace

// Without an explicit parent the window owns the controller. The controls are made here, ahead of
// the tool bar, so searchOptionsButton and the others can already serve as anchors or item views
// when setupToolbar() asks for them. They have no parent until container() puts them into a box.
RZMainWindowToolbarController::RZMainWindowToolbarController(QMainWindow* window, RZItemListController* itemList,
                                                             QObject* parent)
    : QObject(parent ? parent : window), m_window(window), m_itemList(itemList)
{
    setObjectName(QStringLiteral("RZMainWindowToolbarController"));
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchFieldField"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMinimumWidth(240);
    m_searchContainer = container(QStringLiteral("toolbarSearchContainer"), m_searchField);
    m_searchContainer->layout()->addWidget(new RZOfflineImageView(m_searchContainer));
    m_favoriteButton = makeButton(QStringLiteral("toggleFavoriteButton"), "markAsFavoriteAction");
    m_readItemsButton = makeButton(QStringLiteral("toggleReadItemsButton"), "hideReadItemsAction");
    m_searchOptionsButton = makeButton(QStringLiteral("searchOptionsButton"), "showSearchOptions");
    m_searchOptionsButton->setIcon(QIcon(RZImageNamed(QStringLiteral("Toolbar-SearchOptions"))));
    m_searchOptionsButton->setToolTip(MVLocalizedString(QStringLiteral("Search Options")));
    m_shareButton = makeButton(QStringLiteral("shareToolbarButton"), "showSharingPopover");
    m_shareButton->setIcon(QIcon(RZImageNamed(QStringLiteral("Toolbar-Share"))));
    m_shareButton->setToolTip(MVLocalizedString(QStringLiteral("Share")));
}

// Exactly one of the two is deleted. Deleting the frame also takes the panel inside it, so
// deleting both would free the panel twice; a panel that was never shown has no frame and must be
// deleted directly.
RZMainWindowToolbarController::~RZMainWindowToolbarController()
{
    // The frame owns the panel once it was shown.
    if (m_popover)
        delete m_popover;
    else
        delete m_searchOptions;
}

// The action is the name of a method of this controller. Each name used has a validation method
// beside it: showSearchOptions goes with validateToolbarButtonShowSearchOptions, so a renamed
// action needs its partner renamed too.
QToolButton* RZMainWindowToolbarController::makeButton(const QString& objectName, const QByteArray& action)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    mvSetTargetAndAction(button, this, action);
    return button;
}

void RZMainWindowToolbarController::setSourceListProvider(
    std::function<std::shared_ptr<RZSourceListController>()> provider)
{
    m_sourceList = std::move(provider);
}

// Asks the provider at each call instead of keeping the result, because the source list may not
// exist yet when the bar is built. Callers must expect null.
std::shared_ptr<RZSourceListController> RZMainWindowToolbarController::sourceList() const
{
    return m_sourceList ? m_sourceList() : nullptr;
}

RZCItemPtr RZMainWindowToolbarController::selectedItem() const
{
    return m_itemList ? m_itemList->selectedItem() : nullptr;
}

bool RZMainWindowToolbarController::searchIsSelected() const
{
    const auto list = sourceList();
    return list && list->selectedSearchRequest();
}

// False also when there is no selection, no delegate or no favourites manager. The favourite
// button then reads "Mark as Favorite", and its enabled state is decided separately by the
// selection.
bool RZMainWindowToolbarController::selectedItemIsFavorite() const
{
    const RZCItemPtr item = selectedItem();
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto favorites = delegate ? delegate->favoritesManager() : nullptr;
    return item && favorites && favorites->isItemFavorite(*item);
}

// Both the window and the item list must be set, otherwise this throws a logic_error before
// anything is built. Call it once: another call would create a second panel, a second tool bar and
// a second set of observations.
void RZMainWindowToolbarController::awakeFromNib()
{
    if (!m_window)
        throw std::logic_error(mvFormat("outlet _window not set in %@ object", QStringLiteral("RZMainWindowToolbarController")).toStdString());
    if (!m_itemList)
        throw std::logic_error(mvFormat("outlet _itemListController not set in %@ object", QStringLiteral("RZMainWindowToolbarController")).toStdString());
    const auto preferences = RZCPreferencesManager::sharedInstance();
    // The placeholder names the user's default site; without preferences, site ID 0 is looked up.
    // The name is read once here, so a later change of the default site does not alter the text.
    const QString site = RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().siteNameForSiteID(
        preferences ? preferences->defaultSiteID() : 0);
    m_searchField->setPlaceholderText(mvFormat(QStringLiteral("%@ %@"), MVLocalizedString(QStringLiteral("Search on")),
                                               MVLocalizedStringFromTable(site, kMVManualLocalizationTable)));
    // The panel follows the selected search from now on; its controls are
    // built when it is first shown, not at every start.
    m_searchOptions = new RZSearchOptionsViewController;
    m_searchOptions->startObserving();
    setupToolbar();
    // What the buttons depend on may change without a click or key in this
    // window (the add-favourite sheet, a notification's click, a deleted
    // search): they are checked again then too.
    auto& center = qv::NotificationCenter::defaultCenter();
    // The observers hold the bar weakly, since the window owns it and may destroy it before this
    // controller stops observing. setupToolbar() must have run by now, or the pointer captured
    // here would stay null and no notification would have an effect.
    const QPointer<MVToolbar> bar(m_toolbar);
    const auto revalidate = [bar](const qv::Notification&) {
        if (bar)
            bar->scheduleValidation();
    };
    for (const QString& name : {kRZSelectedSearchChanged, kRZSelectedFavoriteStageChanged,
                                kRZItemListControllerSelectionChanged,
                                kRZCFavoritesManagerFavoritesDidChange})
        m_observations.push_back(center.observe(name, nullptr, revalidate));
}

void RZMainWindowToolbarController::setupToolbar()
{
    const QRect frame = m_window->geometry();
    // The bar has to exist before the loop below, because itemForItemIdentifier() makes each item
    // a child of it. The order of the default identifiers is the order on screen.
    m_toolbar = new MVToolbar(QStringLiteral("mainWindowToolBar"), m_window);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(QSize(24, 24));
    m_toolbar->setDelegate(this);
    m_toolbar->setWindowTitle(MVLocalizedString(QStringLiteral("Toolbar")));
    for (const QString& identifier : toolbarDefaultItemIdentifiers())
        m_toolbar->addAction(itemForItemIdentifier(identifier, true));
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Adding the tool bar must not change the window's frame.
    if (m_window->isVisible())
        m_window->setGeometry(frame);
    // Gives the buttons their first icons and enabled state; favourite and read-items buttons have
    // no icon until setTexts() runs for them.
    m_toolbar->validateVisibleItems();
}

// The same seven identifiers as in the default set, in another order. An identifier added here
// also needs a branch in itemForItemIdentifier(), or its item has no view.
QStringList RZMainWindowToolbarController::toolbarAllowedItemIdentifiers()
{
    return {kRZToolbarItemSpace,       kRZToolbarItemFlexibleSpace, kRZToolbarItemSearchOptions,
            kRZToolbarItemSearch,      kRZToolbarItemReadItems,     kRZToolbarItemFavorite,
            kRZToolbarItemShare};
}

QStringList RZMainWindowToolbarController::toolbarDefaultItemIdentifiers()
{
    return {kRZToolbarItemSearch, kRZToolbarItemFlexibleSpace, kRZToolbarItemFavorite,   kRZToolbarItemShare,
            kRZToolbarItemSpace,  kRZToolbarItemReadItems,     kRZToolbarItemSearchOptions};
}

// Makes a new item each time, but the search field and the buttons exist only once. A repeated
// request for the same identifier therefore moves the existing control into the new item instead
// of copying it. An unknown identifier gives a bare item without view or label.
MVToolbarItem* RZMainWindowToolbarController::itemForItemIdentifier(const QString& identifier,
                                                                    bool willBeInsertedIntoToolbar)
{
    Q_UNUSED(willBeInsertedIntoToolbar);
    auto* item = new MVToolbarItem(identifier, m_toolbar);
    auto set = [&](QWidget* view, const QString& palette, const QString& label) {
        item->setView(view);
        item->setProperty("paletteLabel", MVLocalizedString(palette));
        item->setLabel(MVLocalizedString(label));
    };
    if (identifier == kRZToolbarItemSearch) {
        set(m_searchContainer, QStringLiteral("Search eBay"), QStringLiteral("Search eBay"));
        item->setProperty("visibilityPriority", 1000);
    } else if (identifier == kRZToolbarItemFavorite) {
        set(container(QStringLiteral("toolbarFavoriteContainer"), m_favoriteButton), QStringLiteral("Favorite"),
            selectedItemIsFavorite() ? QStringLiteral("Forget Favorite") : QStringLiteral("Mark as Favorite"));
    } else if (identifier == kRZToolbarItemReadItems) {
        // This is only the starting label; validation replaces it through setTexts() whenever the
        // state is checked.
        const bool hidden = RZCPreferencesManager::sharedInstance()->shouldHideReadItems();
        set(container(QStringLiteral("toolbarReadItemsContainer"), m_readItemsButton),
            QStringLiteral("Show/Hide Read Items"),
            hidden ? QStringLiteral("Show Read Items") : QStringLiteral("Hide Read Items"));
    } else if (identifier == kRZToolbarItemSearchOptions) {
        set(container(QStringLiteral("toolbarSearchOptionsContainer"), m_searchOptionsButton),
            QStringLiteral("Search Options"), QStringLiteral("Search Options"));
    } else if (identifier == kRZToolbarItemShare) {
        set(container(QStringLiteral("toolbarShareContainer"), m_shareButton), QStringLiteral("Share"),
            QStringLiteral("Share"));
    } else if (identifier == kRZToolbarItemFlexibleSpace || identifier == kRZToolbarItemSpace) {
        // The flexible space takes up the spare width and pushes the items after it to the far
        // end, while the plain space is a fixed gap of 16 pixels.
        auto* spacer = new QWidget;
        spacer->setObjectName(identifier);
        if (identifier == kRZToolbarItemFlexibleSpace)
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            spacer->setFixedWidth(16);
        item->setView(spacer);
    }
    return item;
}

// ---- validation ----

void RZMainWindowToolbarController::validateMVToolbarItem(MVToolbarItem* item)
{
    MVToolbarItemValidator::validateToolbarItem(item);
}

// Keeps the button and its tool bar item in step, as both carry the text. The item may be missing,
// and then only the button is changed.
void RZMainWindowToolbarController::setTexts(QAbstractButton* button, const QString& identifier, const QString& text,
                                             const QString& image)
{
    button->setToolTip(text);
    if (MVToolbarItem* item = m_toolbar ? m_toolbar->itemWithIdentifier(identifier) : nullptr) {
        item->setToolTip(text);
        item->setLabel(text);
    }
    // The last image name is kept on the button, so repeated validation does not load the same
    // icon again. At first the property is unset and reads as an empty string, which differs from
    // "Toolbar-HideReadItems", so the first check sets the icon.
    if (button->property("imageName").toString() != image) {
        button->setProperty("imageName", image);
        button->setIcon(toolbarIcon(image));
    }
}

bool RZMainWindowToolbarController::validateToolbarButtonShowSearchOptions(QAbstractButton* button)
{
    Q_UNUSED(button);
    return searchIsSelected();
}

// The text names what a click will do, not the present state: with read items hidden it says "Show
// Read Items". Text and icon are updated even when the button ends up disabled for lack of a
// selected search.
bool RZMainWindowToolbarController::validateToolbarButtonHideReadItemsAction(QAbstractButton* button)
{
    const bool hidden = RZCPreferencesManager::sharedInstance()->shouldHideReadItems();
    setTexts(button, kRZToolbarItemReadItems,
             MVLocalizedString(hidden ? QStringLiteral("Show Read Items") : QStringLiteral("Hide Read Items")),
             hidden ? QStringLiteral("Toolbar-ShowReadItems") : QStringLiteral("Toolbar-HideReadItems"));
    return searchIsSelected();
}

// Also refreshes text and icon as a side effect. A selected item is enough to enable the button,
// whether or not it is a favourite, because the action works both ways.
bool RZMainWindowToolbarController::validateToolbarButtonMarkAsFavoriteAction(QAbstractButton* button)
{
    const bool favorite = selectedItemIsFavorite();
    setTexts(button, kRZToolbarItemFavorite,
             MVLocalizedString(favorite ? QStringLiteral("Forget Favorite") : QStringLiteral("Mark as Favorite")),
             favorite ? QStringLiteral("Toolbar-UnmarkAsFavorite") : QStringLiteral("Toolbar-MarkAsFavorite"));
    return selectedItem() != nullptr;
}

bool RZMainWindowToolbarController::validateToolbarButtonShowSharingPopover(QAbstractButton* button)
{
    Q_UNUSED(button);
    return selectedItem() != nullptr;
}

// Gives menu items the same texts and conditions as the matching buttons. Actions without a case
// here stay enabled and rely on the check inside the action itself, as showSearchOptions() does.
bool RZMainWindowToolbarController::validateMenuItem(QAction* menuItem)
{
    const QByteArray action = mvAction(menuItem);
    if (action == "hideReadItemsAction") {
        const bool hidden = RZCPreferencesManager::sharedInstance()->shouldHideReadItems();
        menuItem->setText(
            MVLocalizedString(hidden ? QStringLiteral("Show Read Items") : QStringLiteral("Hide Read Items")));
        return searchIsSelected();
    }
    if (action == "markAsFavoriteAction") {
        menuItem->setText(MVLocalizedString(selectedItemIsFavorite() ? QStringLiteral("Forget Favorite")
                                                                     : QStringLiteral("Mark as Favorite")));
        return selectedItem() != nullptr;
    }
    // Possible only while the expired favourites are the selected stage; with no source list it is
    // disabled.
    if (action == "forgetAllExpiredFavoritesAction") {
        const auto list = sourceList();
        return list && list->selectedFavoriteStage() == kRZCItemStageExpired;
    }
    return true;
}

// ---- actions ----

void RZMainWindowToolbarController::showSearchOptions(QObject* sender)
{
    if (!searchIsSelected())
        return;
    // The first use builds the panel's controls and wraps it in the frame, and later uses keep
    // both. Loading the view must come before the frame is made around it.
    if (!m_popover) {
        m_searchOptions->loadView();
        m_popover = new RZPopupFrame(m_searchOptions);
    }
    // A second click while the panel is open closes it, so the button works as a switch.
    if (m_popover->isVisible()) {
        m_popover->close();
        return;
    }
    // A menu item is not a widget, so the cast gives null and the panel opens at the tool bar
    // button instead.
    auto* anchor = qobject_cast<QWidget*>(sender);
    m_popover->showRelativeTo(anchor ? anchor : m_searchOptionsButton);
}

// Flips the stored preference first, since both the list's update and the validation after it read
// the new value. For example, false becomes true, and then the button text changes from "Hide Read
// Items" to "Show Read Items".
void RZMainWindowToolbarController::hideReadItemsAction(QObject* sender)
{
    Q_UNUSED(sender);
    const auto preferences = RZCPreferencesManager::sharedInstance();
    preferences->setShouldHideReadItems(!preferences->shouldHideReadItems());
    if (m_itemList)
        m_itemList->updateDisplayedItems();
    if (m_toolbar)
        m_toolbar->validateVisibleItems();
}

// One action for both directions: a favourite is removed by its storage key, any other item is
// added. Nothing happens without a selected item or a favourites manager.
void RZMainWindowToolbarController::markAsFavoriteAction(QObject* sender)
{
    Q_UNUSED(sender);
    const RZCItemPtr item = selectedItem();
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto favorites = delegate ? delegate->favoritesManager() : nullptr;
    if (!item || !favorites)
        return;
    if (favorites->isItemFavorite(*item))
        favorites->removeFavoriteWithStorageKey(item->storageKey());
    else
        favorites->addFavoriteWithItem(item, QString());
    if (m_toolbar)
        m_toolbar->validateVisibleItems();
}

// Tests the selected stage again, because a key equivalent or a direct call may arrive without a
// fresh menu validation. The user must then confirm before anything is removed.
void RZMainWindowToolbarController::forgetAllExpiredFavoritesAction(QObject* sender)
{
    Q_UNUSED(sender);
    const auto list = sourceList();
    if (!list || list->selectedFavoriteStage() != kRZCItemStageExpired)
        return;
    const qint64 answer = MVRunAlertPanel(
        MVLocalizedString(QStringLiteral("Forget Expired Favorites?")),
        MVLocalizedString(QStringLiteral("Are you sure you want to forget all expired favorites?")),
        MVLocalizedString(QStringLiteral("Forget All")), MVLocalizedString(QStringLiteral("Cancel")), QString());
    // Only this answer goes on to remove the favourites; every other one, such as cancelling,
    // leaves them untouched.
    if (answer != 1000)
        return;
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const auto favorites = delegate ? delegate->favoritesManager() : nullptr;
    if (!favorites)
        return;
    for (const RZCItemPtr& item : favorites->allFavoriteItemsWithStage(kRZCItemStageExpired)) {
        MVLogWrite(mvFormat("Will delete favorite %@/%@", item->itemID(), item->title()));
        favorites->removeFavoriteWithStorageKey(item->storageKey());
    }
    // The selected stage is still the expired one, but its content has changed. Posting the stage
    // notification again tells its observers, among them this controller's own button check.
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZSelectedFavoriteStageChanged, list,
                                                                 {{QStringLiteral("stage"), kRZCItemStageExpired}});
}

// Collects what can be shared, in this order: title, link and, where there is one, a picture.
// Title and link are both required, and the list is empty if either is missing.
QVariantList RZMainWindowToolbarController::sharingItemsForItem(const RZCItem& item)
{
    const QUrl link = RZSharingServiceManager::shareLink(item.site().toLongLong(), item.itemID(), item.viewItemURL());
    if (item.title().isEmpty() || !link.isValid())
        return {};
    QVariantList items{item.title(), link};
    const auto cache = RZCImagePathCache::sharedRZCImagePathCache();
    const QString path = cache ? cache->firstImagePathForItemID(item.itemID()) : QString();
    if (!path.isEmpty()) {
        // The picture is optional. If no path is cached or the file cannot be read as an image,
        // the result keeps two entries; with a readable file it has three.
        const QImage picture(path);
        if (!picture.isNull())
            items.append(picture);
    }
    return items;
}

void RZMainWindowToolbarController::showSharingPopover(QObject* sender)
{
    const RZCItemPtr item = selectedItem();
    if (!item)
        return;
    // The sharing manager is made at the first use, kept for later ones and owned by this
    // controller.
    if (!m_sharing)
        m_sharing = new RZSharingServiceManager(this);
    // The picker opens beside the control that was used, or beside the share button when the
    // sender is not a widget.
    auto* anchor = qobject_cast<QWidget*>(sender);
    m_sharing->showSharingServicePickerForItems(sharingItemsForItem(*item), anchor ? anchor : m_shareButton);
}
