#pragma once

#include "RZPurchasePanelController.h"
#include "RZPurchasingManager.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class MVEdgeInsetsView;
class QLineEdit;
class RZCTimeFlipDisplayView;

// The place-bid panel of one item: prepare a maximum bid, arm it, fire it.
// At most one per item ID; each works on its own copy of the opener's
// manager and takes bid results from that copy only. The registry owns the
// panels until their windows close.
class RZPlaceBidWindowController : public RZPurchasePanelController
{
    Q_OBJECT
public:
    // Brings the item's open panel forward, or opens a new one on a copy of
    // the manager. Answers the panel.
    static RZPlaceBidWindowController* showWindowWithPurchasingManager(const RZPurchasingManager& manager);
    static RZPlaceBidWindowController* existingWindowControllerWithItemID(const QString& itemID);
    static RZPlaceBidWindowController* existingWindowControllerWithPurchasingManager(const RZPurchasingManager& manager);
    static QList<RZPlaceBidWindowController*> allPlaceBidWindowControllers();

    ~RZPlaceBidWindowController() override;

    // Refreshes the item now unless a GetItem runs; the push handling calls it too.
    void updateButtonClicked();

    // --- Actions ---
    void armBidButtonClicked();
    void bidButtonClicked();
    void backButtonClicked();

    // --- State ---
    bool isArmed() const { return m_isArmed; }
    bool needToShowStatusBar() const { return m_needToShowStatusBar; }
    QString maxBidString() const { return m_maxBidString; }
    void setMaxBidString(const QString& text);
    QString lastItemStage() const { return m_lastItemStage; }
    void updateItemStatusBindings();

    // --- Controls ---
    RZCTimeFlipDisplayView* timeFlipDisplayView() const { return m_timeFlipDisplayView; }
    MVEdgeInsetsView* statusBarView() const { return m_statusBarView; }
    QWidget* overviewView() const { return m_overviewView; }
    RZFrameView* updateView() const { return m_updateView; }
    QWidget* bidPreparationView() const { return m_bidPreparationView; }
    RZFrameView* bidFireView() const { return m_bidFireView; }
    QLabel* bidInfoField() const { return m_bidInfoField; }
    QLabel* minimumBidField() const { return m_minimumBidField; }
    QLabel* updateIntervalField() const { return m_updateIntervalField; }
    QLabel* availabilityField() const { return m_availabilityField; }
    QLabel* biddingSummaryField() const { return m_summaryField; }
    QLineEdit* maxBidField() const { return m_maxBidField; }
    QPushButton* armBidButton() const { return m_armBidButton; }
    QPushButton* fireBidButton() const { return m_fireBidButton; }
    QLabel* fireBidAccountTextField() const { return m_fireBidAccountTextField; }
    QPushButton* backButton() const { return m_backButton; }
    // Which status bar picture shows: "placeBid-statusPositive", "-Negative", or empty.
    QString statusBarImageName() const { return m_statusBarImageName; }

protected:
    QList<Placement> sections() const override;
    QList<QWidget*> sectionsOutDuringAnimation() const override;
    void onlineStateDidChange() override { updateEnabledStates(); }
    void unregister() override;

private:
    explicit RZPlaceBidWindowController(RZPurchasingManagerPtr copy);
    void setUp();
    void updateMinimumBid();
    void updateBidInfo();
    void updateBiddingSummary();
    void updateUpdateControls();
    void updateIntervalText();
    void handleBiddingEnded(const qv::Notification& notification);
    void updateEnabledStates();

    bool m_isArmed = false;
    bool m_needToShowStatusBar = false;
    QString m_maxBidString;
    QString m_lastItemStage;
    QString m_statusBarImageName;

    RZCTimeFlipDisplayView* m_timeFlipDisplayView = nullptr;
    MVEdgeInsetsView* m_statusBarView = nullptr;
    QLabel* m_summaryField = nullptr;
    QWidget* m_overviewView = nullptr;
    RZFrameView* m_updateView = nullptr;
    QWidget* m_bidPreparationView = nullptr;
    RZFrameView* m_bidFireView = nullptr;
    QLabel* m_titleField = nullptr;
    QLabel* m_bidInfoField = nullptr;
    QLabel* m_availabilityField = nullptr;
    QLabel* m_minimumBidField = nullptr;
    QLabel* m_updateIntervalField = nullptr;
    QLineEdit* m_maxBidField = nullptr;
    QPushButton* m_armBidButton = nullptr;
    QPushButton* m_fireBidButton = nullptr;
    QLabel* m_fireBidAccountTextField = nullptr;
    QPushButton* m_backButton = nullptr;
};
