#pragma once

#include <QString>
#include <QUrl>
#include <memory>

class RZCPurchasingManager;
class RZItemDetailViewController;

// What the detail pane needs of pieces that live beside or above it: its
// purchasing manager, the bid and buy-it-now panels and the desktop's
// browser. The program installs the real ones (the application's purchasing
// manager and its panels); tests record the calls. Main thread only.
class RZItemDetailServices
{
public:
    virtual ~RZItemDetailServices();

    // The pane's own manager, made once when the pane is made.
    virtual std::shared_ptr<RZCPurchasingManager> makePurchasingManager();
    // The panels work on a copy of the manager they are given.
    virtual void showPlaceBidWindow(const std::shared_ptr<RZCPurchasingManager>& manager);
    virtual void closeExistingBinWindowForItemID(const QString& itemID);
    virtual void showBinWindow(const std::shared_ptr<RZCPurchasingManager>& manager);
    // A link the user clicked in the pane's page (http or https only).
    virtual void openURL(const QUrl& url);
};

// The covers the application delegate shows over the detail pane when the
// item list has nothing to show. The shell implements this (its item list
// asks for them); RZItemDetailPaneCovers draws them on a pane.
class RZItemDetailCoverIndicators
{
public:
    virtual ~RZItemDetailCoverIndicators();
    virtual void showNoFavoritesInSelectedStageIndicator() = 0;
    virtual void showNoSearchResultsIndicator() = 0;
    virtual void showSearchingIndicator() = 0;
    // A search that ended without a result; `message` says why (eBay's or
    // the transport's words).
    virtual void showSearchFailedIndicator(const QString& message) = 0;
    // Items are listed but none is selected.
    virtual void showNoSelectionIndicator() = 0;
};

// The three covers with their pictures and texts, on one pane (not owned;
// nothing happens without one).
class RZItemDetailPaneCovers : public RZItemDetailCoverIndicators
{
public:
    explicit RZItemDetailPaneCovers(RZItemDetailViewController* pane = nullptr) : m_pane(pane) {}
    void setPane(RZItemDetailViewController* pane) { m_pane = pane; }
    void showNoFavoritesInSelectedStageIndicator() override;
    void showNoSearchResultsIndicator() override;
    void showSearchingIndicator() override;
    // The nothing-found picture with "The search failed: <message>".
    void showSearchFailedIndicator(const QString& message) override;
    // No picture (in particular not the searching one), "No item selected."
    void showNoSelectionIndicator() override;

private:
    RZItemDetailViewController* m_pane;
};
