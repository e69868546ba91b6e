#pragma once

#include "RZItemDetailServices.h"
#include "RZItemDetailToolbarController.h"
#include "RZItemDetailToolbarView.h"
#include "RZVariationTableViewController.h"

#include <core/items/RZCItem.h>
#include <platform/NotificationCenter.h>

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>

class EBayGetAllBiddersResponseType;
class MVTemplateLocalizer;
class QLabel;
class QLineEdit;
class QPushButton;
class RZCPurchasingManager;
class RZFrameView;
class RZItemDetailSecondaryView;

// Frames of the select-variation button (x, y, width, height): before a
// variation is chosen (no quantity field), and after (room for the field on
// its left).
inline const QRect kVariationNotSelectedButtonFrame(-3, 71, 150, 32);
// Beside the quantity field and its label.
inline const QRect kQuantityFieldFrame(30, 75, 34, 24);
inline const QRect kVariationSelectedButtonFrame(67, 71, 115, 32);

// The right pane of the main window: the selected item's card (picture,
// title, time left, end, condition, shipping to the user's postal code), its
// bid status, the unread/favourite marker, the bid and buy controls that suit
// the listing, and below them the Description, Details and Images pages.
// Without an item a cover says why. Fetches what the card lacks (details,
// pictures, shipping, bidder lists, product description) and refreshes only
// what each answer touches.
//
// Main thread only; lives as long as the program. The core's services come
// from RZCAppDelegate() and the shared core instances; the panels and the
// purchasing manager from the RZItemDetailServices given to it.
class RZItemDetailViewController : public QObject, public RZVariationsTableViewControllerDelegate
{
    Q_OBJECT
    Q_PROPERTY(QString humanReadableBuyItNowPriceWithCurrencyString READ humanReadableBuyItNowPriceWithCurrencyString)

public:
    // Controls groups, one of which is in the controls container.
    enum class ControlsKind { None, Variation, MultiItemBin, BinOnly, BidAndBin, BidOnly };

    // services null: the logging default. secondaryView null: the web view.
    explicit RZItemDetailViewController(std::shared_ptr<RZItemDetailServices> services = {},
                                        RZItemDetailSecondaryView* secondaryView = nullptr,
                                        QObject* parent = nullptr);
    ~RZItemDetailViewController() override;

    // The pane's widget (owned by the controller until a window takes it).
    QWidget* view() const;

    // --- The shown item ---
    RZCItemPtr item() const { return m_item; }
    // Nothing when it is the item already shown.
    void setItem(const RZCItemPtr& item, bool readStatus, bool isFirst, bool isLast);
    void setItem(const RZCItemPtr& item) { setItem(item, false, false, false); }

    // image: an invalid QVariant keeps the cover's picture (the null object);
    // a QString names a picture (an empty one: no picture). text: a null
    // QString keeps the current text.
    void showCoverViewWithImage(const QVariant& image, const QString& text);
    bool isCoverShown() const;
    QString coverImageName() const { return m_coverImageName; }
    QLabel* coverImageView() const { return m_coverImageView; }
    QString coverText() const;

    QString humanReadableBuyItNowPriceWithCurrencyString() const;
    static QString stringForItemBidCount(qint64 count);
    ControlsKind installedControlsKind() const { return m_installedKind; }
    QWidget* bidControlsContainerView() const { return m_bidControlsContainer; }
    QLineEdit* currentPurchaseQuantityTextField() const;

    // --- Actions (sender: the control, or null) ---
    void placeBidAction(QObject* sender);
    void purchaseAction(QObject* sender);
    void selectVariationAction(QObject* sender);
    void forgetVariation(QObject* sender);
    void variationsTableViewControllerSelectedVariation(const RZCVariationPtr& variation) override;
    // The segment bar's action; any other sender than it (or null) is a
    // programming error.
    Q_INVOKABLE void segmentedControlAction(QObject* sender);

    // --- Secondary view (RZItemDetailPages.cpp) ---
    // The segment bar above the pages; its selection is the page shown.
    RZItemDetailToolbarController* toolbarController() const { return m_toolbarController; }
    int selectedSecondaryViewSegmentIndex() const;
    QString descriptionHTML();
    QString detailsHTML();
    QString imagesHTML();
    QString parsedHTMLFromTemplateFile(const QString& name);
    void updateSecondaryView();
    QString lastInstalledHTMLString() const { return m_lastInstalledHTMLString; }
    RZItemDetailSecondaryView* secondaryView() const { return m_secondaryView; }

    // --- What the templates read ---
    MVTemplateLocalizer* localize() const { return m_localize; }
    std::shared_ptr<EBayGetAllBiddersResponseType> getAllBiddersResponse() const { return m_getAllBiddersResponse; }
    // Why the shown item's details did not come (the failed details batch's
    // message, eBay's or the transport's); empty while nothing failed.
    QString detailsFailureMessage() const { return m_detailsFailureMessage; }
    std::shared_ptr<RZCPurchasingManager> purchasingManager() const { return m_purchasingManager; }

    // --- Refreshing parts ---
    void configureView();
    void updateLabels();
    void updateShippingLabel();
    void updateReserveMetStatus();
    void updateBidStatusBar();
    void updateEndTimeDateComponentLabel();
    void installBidControlView();
    void updateBidControls();
    void updateThumbnailImageView();
    void updateUnreadAndFavoriteIndicatorItem(const RZCItemPtr& item, bool isRead);
    void updateDetailItemWithGetAllBiddersResponse(const std::shared_ptr<EBayGetAllBiddersResponseType>& response,
                                                   const QString& accountID);
    QString itemStage() const;
    QString favoriteIndicatorImageNameForItem(const RZCItemPtr& item) const;
    // The shipping text as rich text: with exactly one "(" the part before
    // it in the shipping colour, a line break, "To:" and the postal code;
    // otherwise the text unchanged.
    static QString shippingHtmlForString(const QString& shipping, const QString& postalCode);
    QString attributedShippingHtmlForItem(const RZCItemPtr& item) const;
    void repositionCardView();
    void layoutCoverView();
    void addCoverView();
    void removeCoverView();

    // Named parts for tests and screenshots.
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* subtitleLabel() const { return m_subtitleLabel; }
    QLabel* timeLeftLabel() const { return m_timeLeftLabel; }
    QLabel* endTimeDateComponentLabel() const { return m_endDateLabel; }
    QLabel* endTimeTimeComponentLabel() const { return m_endTimeLabel; }
    QLabel* conditionLabel() const { return m_conditionLabel; }
    QLabel* shippingLabel() const { return m_shippingLabel; }
    QLabel* bidStatusLabel() const { return m_bidStatusLabel; }
    QLabel* reserveMetLabel() const { return m_reserveMetLabel; }
    QLabel* unreadAndFavoriteIndicator() const { return m_marker; }
    qreal unreadAndFavoriteIndicatorAlpha() const { return m_markerAlpha; }
    QString unreadAndFavoriteIndicatorImageName() const { return m_markerImageName; }
    QString bidStatusImageName() const { return m_bidStatusImageName; }
    QWidget* selectedVariationInfoView() const { return m_selectedVariationInfo; }
    QWidget* variationPopover() const { return m_variationsPopover; }
    RZVariationTableViewController* variationTableViewController() const { return m_variationTableViewController; }
    QLabel* imageView() const { return m_imageView; }

private:
    void buildView();
    QWidget* buildControls(ControlsKind kind);
    QWidget* controlsViewFor(ControlsKind kind) const;
    ControlsKind controlsKindForItem() const;
    void registerObserver();
    void itemImagesChanged(const qv::Notification& n);
    void productDescriptionChanged(const qv::Notification& n);
    void purchaseManagerDidUpdateItem(const qv::Notification& n);
    void favoriteStageChanged(const qv::Notification& n);
    void reachabilityChanged(const qv::Notification& n);
    void ebayOperationEnded(const qv::Notification& n);
    void handleGetMultlipleItemsOperation(const qv::Notification& n);
    void handleGetShippingCostsOperation(const qv::Notification& n);
    void handleGetAllBiddersOperation(const qv::Notification& n);
    void handleAddToWatchlistOperation(const qv::Notification& n);
    void showVariationPopover();
    void setMarker(const QString& imageName, qreal alpha);
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool isOnline() const;
    bool itemIsRead(const RZCItemPtr& item) const;

    std::shared_ptr<RZItemDetailServices> m_services;
    bool m_itemImageAlreadyUpdated = false;
    RZCItemPtr m_item;
    MVTemplateLocalizer* m_localize = nullptr;
    std::shared_ptr<RZCPurchasingManager> m_purchasingManager;
    std::shared_ptr<EBayGetAllBiddersResponseType> m_getAllBiddersResponse;
    QString m_detailsFailureMessage;
    QString m_lastInstalledHTMLString;
    RZItemDetailToolbarController* m_toolbarController = nullptr;
    RZItemDetailToolbarView* m_toolbarBar = nullptr;
    RZItemDetailSecondaryView* m_secondaryView = nullptr;
    std::unique_ptr<QWidget> m_ownedView; // until a window takes it
    QPointer<QWidget> m_view;

    RZFrameView* m_rightNowOnEbayBar = nullptr;
    RZFrameView* m_cardViewContainer = nullptr;
    QWidget* m_cardView = nullptr;
    RZFrameView* m_toolbarView = nullptr;
    RZFrameView* m_coverView = nullptr;
    QLabel* m_coverImageView = nullptr;
    QLabel* m_coverInfoLabel = nullptr;
    QString m_coverImageName;
    QLabel* m_imageView = nullptr;
    QLabel* m_bidStatusBarImageView = nullptr;
    QString m_bidStatusImageName;
    QLabel* m_bidStatusLabel = nullptr;
    QLabel* m_reserveMetLabel = nullptr;
    QLabel* m_shippingLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subtitleLabel = nullptr;
    QLabel* m_timeLeftLabel = nullptr;
    QLabel* m_endDateLabel = nullptr;
    QLabel* m_endTimeLabel = nullptr;
    QLabel* m_conditionLabel = nullptr;
    QLabel* m_marker = nullptr;
    QString m_markerImageName;
    qreal m_markerAlpha = 0;
    QWidget* m_bidControlsContainer = nullptr;
    QWidget* m_variationControls = nullptr;
    QWidget* m_mulitItemBinControls = nullptr;
    QWidget* m_binOnlyControls = nullptr;
    QWidget* m_bidAndBinControls = nullptr;
    QWidget* m_bidOnlyControls = nullptr;
    QPushButton* m_selectVariationButton = nullptr;
    QWidget* m_selectedVariationInfo = nullptr;
    ControlsKind m_installedKind = ControlsKind::None;
    QPointer<QWidget> m_variationsPopover;
    RZVariationTableViewController* m_variationTableViewController = nullptr;
    void closeVariationPopover();
    QList<qv::Observation> m_observations;
};
