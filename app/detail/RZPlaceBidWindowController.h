#pragma once

#include "RZPurchasingManager.h"

#include <QPointer>
#include <QString>
#include <QObject>
#include <QWidget>
#include <memory>

// The place-bid panel of one item: prepare a maximum bid, arm it, fire it.
// At most one per item ID; each works on its own copy of the opener's
// manager. The registry owns the panels until their windows close.
class RZPlaceBidWindowController : public QObject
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

    RZPurchasingManagerPtr purchasingManager() const { return m_manager; }
    QString itemID() const { return m_itemID; }
    // The panel's window (a tool window).
    QWidget* window() const;
    void showWindow();
    void close();

    // Refreshes the item now unless a GetItem runs; the push handling calls it too.
    void updateButtonClicked();

private:
    explicit RZPlaceBidWindowController(RZPurchasingManagerPtr copy);
    void windowWillClose();
    bool eventFilter(QObject* watched, QEvent* event) override;

    RZPurchasingManagerPtr m_manager;
    QString m_itemID;
    QPointer<QWidget> m_window;
};
