/*
 * Keeps window requests as text in one list, so a test can check their order as well as their
 * targets: "closeBin 42" then "bin 42" for item 42.
 */
#include "TestItemDetailServices.h"

#include <core/items/RZCItem.h>
#include <core/operations/RZCPurchasingManager.h>
#include <platform/Clock.h>

#include <QWidget>

namespace qv::test {

namespace {

// A null manager or one with no item gives an empty ID, so the request is still logged, as "bid "
// with nothing after the space.
QString itemIDOf(const std::shared_ptr<RZCPurchasingManager>& manager)
{
    return manager && manager->item() ? manager->item()->itemID() : QString();
}

} // namespace

std::shared_ptr<RZCPurchasingManager> RecordingItemDetailServices::makePurchasingManager()
{
    return RZCPurchasingManager::create(hooks);
}

void RecordingItemDetailServices::showPlaceBidWindow(const std::shared_ptr<RZCPurchasingManager>& manager)
{
    calls << QStringLiteral("bid ") + itemIDOf(manager);
}

void RecordingItemDetailServices::closeExistingBinWindowForItemID(const QString& itemID)
{
    calls << QStringLiteral("closeBin ") + itemID;
}

void RecordingItemDetailServices::showBinWindow(const std::shared_ptr<RZCPurchasingManager>& manager)
{
    calls << QStringLiteral("bin ") + itemIDOf(manager);
}

RecordingSecondaryView::RecordingSecondaryView() : m_widget(new QWidget) {}

RecordingSecondaryView::~RecordingSecondaryView() = default;

QWidget* RecordingSecondaryView::widget()
{
    return m_widget;
}

} // namespace qv::test
