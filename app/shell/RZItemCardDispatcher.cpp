#include "RZItemCardDispatcher.h"

#include "RZItemListServices.h"
#include "RZItemView.h"

#include <MVKit/MVNSOperation.h>
#include <core/items/RZCReadItemManager.h>

#include <algorithm>

RZItemCardDispatcher::RZItemCardDispatcher()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    m_observations.push_back(center.observe(kRZCPurchaseManagerDidUpdateItemNotification, nullptr,
                                            [this](const qv::Notification& n) { purchaseManagerDidUpdateItem(n); }));
    m_observations.push_back(center.observe(kRZCReadItemsReceivedFromCloudNotifiation, nullptr,
                                            [this](const qv::Notification& n) { handleReadItemsReceived(n); }));
    m_observations.push_back(center.observe(MVNSNotificationOperation_ended, nullptr,
                                            [this](const qv::Notification& n) { operationEnded(n); }));
}

RZItemCardDispatcher::~RZItemCardDispatcher() = default;

void RZItemCardDispatcher::cardMoved(RZItemView* card, const QString& previousID, const QString& itemID)
{
    if (previousID == itemID)
        return;
    if (!previousID.isEmpty())
        removeCard(card, previousID);
    if (!itemID.isEmpty())
        m_cards[itemID].push_back(card);
}

void RZItemCardDispatcher::removeCard(RZItemView* card, const QString& itemID)
{
    const auto found = m_cards.find(itemID);
    if (found == m_cards.end())
        return;
    auto& cards = found->second;
    cards.erase(std::remove(cards.begin(), cards.end(), card), cards.end());
    if (cards.empty())
        m_cards.erase(found);
}

const std::vector<RZItemView*>* RZItemCardDispatcher::cardsFor(const QString& itemID) const
{
    const auto found = m_cards.find(itemID);
    return found == m_cards.end() ? nullptr : &found->second;
}

// A card's reaction may change what the list shows; each walk takes a copy.

void RZItemCardDispatcher::purchaseManagerDidUpdateItem(const qv::Notification& n)
{
    const auto updated = std::dynamic_pointer_cast<RZCItem>(n.object);
    if (!updated)
        return;
    if (const auto* cards = cardsFor(updated->itemID()))
        for (RZItemView* card : std::vector<RZItemView*>(*cards)) {
            ++m_deliveries;
            card->purchaseManagerDidUpdateItem(n);
        }
}

void RZItemCardDispatcher::handleReadItemsReceived(const qv::Notification& n)
{
    const QStringList ids = n.userInfo.value(QStringLiteral("itemIDs")).toStringList();
    for (const QString& id : ids)
        if (const auto* cards = cardsFor(id))
            for (RZItemView* card : std::vector<RZItemView*>(*cards)) {
                ++m_deliveries;
                card->hideUnreadMarker();
            }
}

void RZItemCardDispatcher::operationEnded(const qv::Notification& n)
{
    if (m_cards.empty())
        return;
    auto& services = RZItemListServicesInstance();
    const QString downloaded = services.itemIDOfFinishedPictureDownload(n);
    if (!downloaded.isEmpty()) {
        if (const auto* cards = cardsFor(downloaded))
            for (RZItemView* card : std::vector<RZItemView*>(*cards)) {
                ++m_deliveries;
                card->pictureDownloadEnded();
            }
        return;
    }
    // A favourite added by its ID starts as a bare placeholder that this
    // answer has just filled.
    const QString answered = services.itemIDOfFinishedItemAnswer(n);
    if (!answered.isEmpty()) {
        if (const auto* cards = cardsFor(answered))
            for (RZItemView* card : std::vector<RZItemView*>(*cards)) {
                ++m_deliveries;
                card->itemAnswerArrived();
            }
        return;
    }
    QList<RZCItemPtr> batch;
    if (!services.itemsOfFinishedDetailsBatch(n, &batch))
        return;
    for (const RZCItemPtr& item : batch) {
        if (!item)
            continue;
        if (const auto* cards = cardsFor(item->itemID()))
            for (RZItemView* card : std::vector<RZItemView*>(*cards))
                if (card->item() == item) {
                    ++m_deliveries;
                    card->detailsBatchEnded();
                }
    }
}
