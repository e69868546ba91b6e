#pragma once

#include "RZPurchasingManager.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QObject>
#include <QWidget>

// The buy-it-now panel of one item: account, quantity, the chosen variation
// and a last confirmation before the purchase. At most one per item ID;
// each works on its own copy of the opener's manager.
class RZConfirmBinWindowController : public QObject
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

    RZPurchasingManagerPtr purchasingManager() const { return m_manager; }
    QString itemID() const { return m_itemID; }
    QWidget* window() const;
    void showWindow();
    void close();

    void updateButtonClicked();

private:
    explicit RZConfirmBinWindowController(RZPurchasingManagerPtr copy);
    void windowWillClose();
    bool eventFilter(QObject* watched, QEvent* event) override;

    RZPurchasingManagerPtr m_manager;
    QString m_itemID;
    QPointer<QWidget> m_window;
};
