#pragma once

#include <core/items/RZCItem.h>
#include <platform/NotificationCenter.h>

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

class MVToolbar;
class MVToolbarItem;
class QAbstractButton;
class QAction;
class QLineEdit;
class QMainWindow;
class QToolButton;
class QWidget;
class RZItemListController;
class RZPopupFrame;
class RZSearchOptionsViewController;
class RZSharingServiceManager;
class RZSourceListController;

inline const QString kRZToolbarItemSearch = QStringLiteral("searchEbay");
inline const QString kRZToolbarItemFavorite = QStringLiteral("toggleFavorite");
inline const QString kRZToolbarItemReadItems = QStringLiteral("toggleReadItems");
inline const QString kRZToolbarItemSearchOptions = QStringLiteral("searchOptions");
inline const QString kRZToolbarItemShare = QStringLiteral("share");
inline const QString kRZToolbarItemSpace = QStringLiteral("space");
inline const QString kRZToolbarItemFlexibleSpace = QStringLiteral("flexibleSpace");

// The main window's tool bar ("mainWindowToolBar"): the search field, the
// favourite and read-items toggles, the search-options button (its panel in
// a transient popup frame) and the share button. Buttons are validated
// through MVToolbarItemValidator by the "validateToolbarButton<Action>"
// methods below; menu items with these actions by validateMenuItem().
// Main thread only.
class RZMainWindowToolbarController : public QObject
{
    Q_OBJECT
public:
    RZMainWindowToolbarController(QMainWindow* window, RZItemListController* itemList, QObject* parent = nullptr);
    ~RZMainWindowToolbarController() override;

    void setSourceListProvider(std::function<std::shared_ptr<RZSourceListController>()> provider);

    // Placeholder, the search options' panel, the tool bar on the window.
    void awakeFromNib();
    void setupToolbar();

    MVToolbar* toolbar() const { return m_toolbar; }
    QLineEdit* searchFieldField() const { return m_searchField; }
    QToolButton* shareToolbarButton() const { return m_shareButton; }
    QToolButton* favoriteButton() const { return m_favoriteButton; }
    QToolButton* readItemsButton() const { return m_readItemsButton; }
    QToolButton* searchOptionsButton() const { return m_searchOptionsButton; }
    RZSearchOptionsViewController* searchOptionsViewController() const { return m_searchOptions; }
    // Made on first use.
    RZPopupFrame* searchOptionsPopover() const { return m_popover; }
    RZSharingServiceManager* sharingServiceManager() const { return m_sharing; }

    // ---- tool bar delegate ----
    MVToolbarItem* itemForItemIdentifier(const QString& identifier, bool willBeInsertedIntoToolbar);
    static QStringList toolbarAllowedItemIdentifiers();
    static QStringList toolbarDefaultItemIdentifiers();

    // ---- validation ----
    Q_INVOKABLE void validateMVToolbarItem(MVToolbarItem* item);
    Q_INVOKABLE bool validateToolbarButtonShowSearchOptions(QAbstractButton* button);
    Q_INVOKABLE bool validateToolbarButtonHideReadItemsAction(QAbstractButton* button);
    Q_INVOKABLE bool validateToolbarButtonMarkAsFavoriteAction(QAbstractButton* button);
    Q_INVOKABLE bool validateToolbarButtonShowSharingPopover(QAbstractButton* button);
    Q_INVOKABLE bool validateMenuItem(QAction* menuItem);

    // ---- actions ----
    Q_INVOKABLE void showSearchOptions(QObject* sender);
    Q_INVOKABLE void hideReadItemsAction(QObject* sender);
    Q_INVOKABLE void markAsFavoriteAction(QObject* sender);
    Q_INVOKABLE void showSharingPopover(QObject* sender);
    Q_INVOKABLE void forgetAllExpiredFavoritesAction(QObject* sender);

    // Title, link and (when cached) the first picture; empty without a title
    // or a link that may be shared.
    static QVariantList sharingItemsForItem(const RZCItem& item);

private:
    std::shared_ptr<RZSourceListController> sourceList() const;
    RZCItemPtr selectedItem() const;
    bool searchIsSelected() const;
    bool selectedItemIsFavorite() const;
    QToolButton* makeButton(const QString& objectName, const QByteArray& action);
    void setTexts(QAbstractButton* button, const QString& identifier, const QString& text, const QString& image);

    std::vector<qv::Observation> m_observations;
    QPointer<QMainWindow> m_window;
    RZItemListController* m_itemList = nullptr;
    std::function<std::shared_ptr<RZSourceListController>()> m_sourceList;
    MVToolbar* m_toolbar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QWidget* m_searchContainer = nullptr;
    QToolButton* m_favoriteButton = nullptr;
    QToolButton* m_readItemsButton = nullptr;
    QToolButton* m_searchOptionsButton = nullptr;
    QToolButton* m_shareButton = nullptr;
    RZSearchOptionsViewController* m_searchOptions = nullptr;
    RZPopupFrame* m_popover = nullptr;
    RZSharingServiceManager* m_sharing = nullptr;
};
