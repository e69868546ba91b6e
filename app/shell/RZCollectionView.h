#pragma once

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVector>

#include "RZItemCardDispatcher.h"
#include "RZItemListModel.h"

#include <memory>

class RZItemView;

namespace qv {
class Timer;
}

inline const QString kRZCollectionViewDidBecomeFirstResponderNotification =
    QStringLiteral("RZCollectionViewDidBecomeFristResponder");
inline const QString kRZCollectionViewDidResignFirstResponderNotification =
    QStringLiteral("RZCollectionViewDidResignFirstResponder");

// The card grid: a list view in icon mode whose cells are drawn by the card
// delegate from one RZItemView per row. Cards pass to other items when the
// content changes. One 10 s timer refreshes the labels of the visible cards.
// After a resize the card that was first in view is scrolled back into view
// half a second later.
class RZCollectionView : public QListView
{
    Q_OBJECT
public:
    explicit RZCollectionView(QWidget* parent = nullptr);
    ~RZCollectionView() override;

    void setItemModel(RZItemListModel* model);
    RZItemListModel* itemModel() const { return m_model; }

    // The card of a row (null beyond the content).
    RZItemView* cardAt(int row) const;
    // How often a card was given another item (tests).
    int cardAssignments() const { return m_cardAssignments; }
    // Hands the notices about items to their cards.
    const RZItemCardDispatcher& dispatcher() const { return *m_dispatcher; }
    QRect frameForItemAtIndex(int row) const;
    QRect frameForItemsAtIndexes(const QList<int>& rows) const;
    // The lowest row whose card intersects the visible area, or -1.
    int indexOfFirstVisibleItem() const;
    int visibleItemsCount() const;
    void scrollToItemWithIndex(int row);
    QRect visibleRectangle() const;

    // Whether the selection shows as active ("selected") rather than
    // "selected-disabled": the grid has focus in the active window, as
    // decided after the last focus change.
    bool showsActiveSelection() const { return m_activeSelection; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The cards of the rows from `from` on are given their items; cards
    // beyond the rows go.
    void syncCards(int from = 0);
    void refreshVisibleCards();
    void updateSelectionBackground();

    // Made before the cards and outlives them.
    std::unique_ptr<RZItemCardDispatcher> m_dispatcher;
    QPointer<RZItemListModel> m_model;
    QVector<RZItemView*> m_cards;
    qv::Timer* m_labelTimer = nullptr;
    bool m_activeSelection = false;
    int m_cardAssignments = 0;
};

// Paints a card: background, photo, texts, markers, unread dot, expiry clock
// and, for a selected card, the selection picture.
class RZItemCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit RZItemCardDelegate(RZCollectionView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws one card into a rectangle of the card's size.
    static void paintCard(QPainter* painter, const QRect& rect, const RZItemView& card, bool selected,
                          bool activeSelection);

private:
    RZCollectionView* m_view;
};
