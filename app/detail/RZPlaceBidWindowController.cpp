#include "RZPlaceBidWindowController.h"

#include <core/items/RZCItem.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>

#include <QCloseEvent>
#include <QEvent>
#include <QMap>
#include <memory>

namespace {

// Item ID -> the open panel; the registry owns it.
QMap<QString, RZPlaceBidWindowController*>& registry()
{
    static QMap<QString, RZPlaceBidWindowController*> r;
    return r;
}

QString itemIDOf(const RZCPurchasingManager& manager)
{
    const auto item = manager.purchaseItem();
    return item ? item->itemID() : QString();
}

} // namespace

RZPlaceBidWindowController* RZPlaceBidWindowController::showWindowWithPurchasingManager(const RZPurchasingManager& manager)
{
    const QString itemID = itemIDOf(manager);
    if (RZPlaceBidWindowController* existing = existingWindowControllerWithItemID(itemID)) {
        existing->showWindow();
        return existing;
    }
    auto* controller = new RZPlaceBidWindowController(manager.purchasingCopy());
    registry().insert(itemID, controller);
    controller->showWindow();
    return controller;
}

RZPlaceBidWindowController* RZPlaceBidWindowController::existingWindowControllerWithItemID(const QString& itemID)
{
    return registry().value(itemID, nullptr);
}

RZPlaceBidWindowController* RZPlaceBidWindowController::existingWindowControllerWithPurchasingManager(const RZPurchasingManager& manager)
{
    return existingWindowControllerWithItemID(itemIDOf(manager));
}

QList<RZPlaceBidWindowController*> RZPlaceBidWindowController::allPlaceBidWindowControllers()
{
    return registry().values();
}

RZPlaceBidWindowController::RZPlaceBidWindowController(RZPurchasingManagerPtr copy) : m_manager(std::move(copy)), m_itemID(itemIDOf(*m_manager))
{
    m_window = new QWidget(nullptr, Qt::Tool);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(mvFormat(MVLocalizedString(QStringLiteral("Place Bid for Item #%@")), m_itemID));
    m_window->installEventFilter(this);
}

RZPlaceBidWindowController::~RZPlaceBidWindowController()
{
    delete m_window;
}

QWidget* RZPlaceBidWindowController::window() const
{
    return m_window;
}

void RZPlaceBidWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void RZPlaceBidWindowController::close()
{
    if (m_window)
        m_window->close();
}

void RZPlaceBidWindowController::updateButtonClicked()
{
    if (m_manager->getItemOperationRunning())
        return;
    m_manager->startGetItemOperationForAccountID(m_manager->accountID());
}

bool RZPlaceBidWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void RZPlaceBidWindowController::windowWillClose()
{
    if (registry().value(m_itemID) == this)
        registry().remove(m_itemID);
    deleteLater();
}
