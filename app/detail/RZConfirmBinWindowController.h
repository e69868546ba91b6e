#pragma once

#include "RZPurchasePanelController.h"
#include "RZPurchasingManager.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLineEdit;

// The buy-it-now panel of one item: account, quantity, the chosen variation
// and a last confirmation before the purchase. At most one per item ID;
// each works on its own copy of the opener's manager.
class RZConfirmBinWindowController : public RZPurchasePanelController
{
    Q_OBJECT
public:
    static RZConfirmBinWindowController* showWindowWithPurchasingManager(const RZPurchasingManager& manager);
    // Hides and releases the item's panel, if any.
    static void closeExistingWindowControllerForItemID(const QString& itemID);
    static RZConfirmBinWindowController* existingWindowControllerWithItemID(const QString& itemID);
    static RZConfirmBinWindowController*
    existingWindowControllerWithPurchasingManager(const RZPurchasingManager& manager);
    static QList<RZConfirmBinWindowController*> allConfirmBinWindowControllers();

    ~RZConfirmBinWindowController() override;

    void updateButtonClicked();
    void buyNowButtonClicked();

    QString purchaseQuantityString() const { return m_purchaseQuantityString; }
    void setPurchaseQuantityString(const QString& text);
    // One line per specific of the chosen variation: "name: v1,v2".
    QString variationText() const;
    void updateItemStatusBindings();

    QWidget* overviewView() const { return m_overviewView; }
    RZFrameView* variationView() const { return m_variationView; }
    RZFrameView* purchaseView() const { return m_purchaseView; }
    QLabel* priceInfoField() const { return m_priceInfoField; }
    QLabel* variationTextField() const { return m_variationTextField; }
    QLabel* availabilityField() const { return m_availabilityField; }
    QLabel* boughtNoteField() const { return m_boughtNoteField; }
    QLineEdit* quantityField() const { return m_quantityField; }
    QPushButton* buyButton() const { return m_buyButton; }

protected:
    QList<Placement> sections() const override;
    QList<QWidget*> sectionsOutDuringAnimation() const override;
    void unregister() override;
    void onlineStateDidChange() override;

private:
    explicit RZConfirmBinWindowController(RZPurchasingManagerPtr copy);
    void setUp();
    void updateBiddingSummary();
    void updateVariationInfo();

    QString m_purchaseQuantityString;
    QWidget* m_overviewView = nullptr;
    RZFrameView* m_variationView = nullptr;
    RZFrameView* m_purchaseView = nullptr;
    QLabel* m_titleField = nullptr;
    QLabel* m_priceInfoField = nullptr;
    QLabel* m_variationTextField = nullptr;
    QLabel* m_availabilityField = nullptr;
    QLabel* m_boughtNoteField = nullptr;
    QLineEdit* m_quantityField = nullptr;
    QPushButton* m_buyButton = nullptr;
};
