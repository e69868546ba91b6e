#include "RZConfirmBinWindowController.h"

#include <core/items/RZCItem.h>

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>

#include <QCloseEvent>
#include <QEvent>
#include <QMap>
#include <memory>

namespace {

// Item ID -> the open panel; the registry owns it.
QMap<QString, RZConfirmBinWindowController*>& registry()
{
    static QMap<QString, RZConfirmBinWindowController*> r;
    return r;
}

QString itemIDOf(const RZCPurchasingManager& manager)
{
    const auto item = manager.purchaseItem();
    return item ? item->itemID() : QString();
}

} // namespace

RZConfirmBinWindowController* RZConfirmBinWindowController::showWindowWithPurchasingManager(const RZPurchasingManager& manager)
{
    const QString itemID = itemIDOf(manager);
    if (RZConfirmBinWindowController* existing = existingWindowControllerWithItemID(itemID)) {
        existing->showWindow();
        return existing;
    }
    auto* controller = new RZConfirmBinWindowController(manager.purchasingCopy());
    registry().insert(itemID, controller);
    controller->showWindow();
    return controller;
}

RZConfirmBinWindowController* RZConfirmBinWindowController::existingWindowControllerWithItemID(const QString& itemID)
{
    return registry().value(itemID, nullptr);
}

RZConfirmBinWindowController* RZConfirmBinWindowController::existingWindowControllerWithPurchasingManager(const RZPurchasingManager& manager)
{
    return existingWindowControllerWithItemID(itemIDOf(manager));
}

QList<RZConfirmBinWindowController*> RZConfirmBinWindowController::allConfirmBinWindowControllers()
{
    return registry().values();
}

RZConfirmBinWindowController::RZConfirmBinWindowController(RZPurchasingManagerPtr copy) : m_manager(std::move(copy)), m_itemID(itemIDOf(*m_manager))
{
    m_window = new QWidget(nullptr, Qt::Tool);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(mvFormat(MVLocalizedString(QStringLiteral("Purchase Item #%@")), m_itemID));
    m_window->installEventFilter(this);
}

RZConfirmBinWindowController::~RZConfirmBinWindowController()
{
    delete m_window;
}

QWidget* RZConfirmBinWindowController::window() const
{
    return m_window;
}

void RZConfirmBinWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void RZConfirmBinWindowController::close()
{
    if (m_window)
        m_window->close();
}

void RZConfirmBinWindowController::updateButtonClicked()
{
    if (m_manager->getItemOperationRunning())
        return;
    m_manager->startGetItemOperationForAccountID(m_manager->accountID());
}

bool RZConfirmBinWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void RZConfirmBinWindowController::windowWillClose()
{
    if (registry().value(m_itemID) == this)
        registry().remove(m_itemID);
    deleteLater();
}

void RZConfirmBinWindowController::closeExistingWindowControllerForItemID(const QString& itemID)
{
    RZConfirmBinWindowController* existing = registry().take(itemID);
    if (!existing)
        return;
    if (existing->m_window)
        existing->m_window->hide();
    existing->deleteLater();
}
