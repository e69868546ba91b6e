#pragma once

#include <platform/NotificationCenter.h>

#include <QString>
#include <unordered_map>
#include <vector>

class RZItemView;

// Hands the notices the cards react to (purchase updates, read marks,
// finished picture downloads and detail batches) to the cards of the items
// they are about. One per card list: it observes each notice once and finds
// the cards by item ID, so a notice costs the cards of its items, not every
// card of the list. Main thread only.
class RZItemCardDispatcher
{
public:
    RZItemCardDispatcher();
    ~RZItemCardDispatcher();
    RZItemCardDispatcher(const RZItemCardDispatcher&) = delete;
    RZItemCardDispatcher& operator=(const RZItemCardDispatcher&) = delete;

    // The card now shows the item with `itemID` instead of `previousID`
    // (empty: none).
    void cardMoved(RZItemView* card, const QString& previousID, const QString& itemID);
    void removeCard(RZItemView* card, const QString& itemID);

    // How many times a card was called so far (tests).
    quint64 deliveries() const { return m_deliveries; }

private:
    const std::vector<RZItemView*>* cardsFor(const QString& itemID) const;
    void purchaseManagerDidUpdateItem(const qv::Notification& n);
    void handleReadItemsReceived(const qv::Notification& n);
    void operationEnded(const qv::Notification& n);

    std::unordered_map<QString, std::vector<RZItemView*>> m_cards;
    std::vector<qv::Observation> m_observations;
    quint64 m_deliveries = 0;
};
