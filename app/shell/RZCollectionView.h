#pragma once

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVector>

#include "RZItemCardDispatcher.h"
#include "RZItemListModel.h"

#include <memory>
#include <utility>
#include <vector>

class RZItemView;

namespace qv {
class Timer;
}

inline const QString kRZCollectionViewDidBecomeFirstResponderNotification =
    QStringLiteral("RZCollectionViewDidBecomeFristResponder");
inline const QString kRZCollectionViewDidResignFirstResponderNotification =
    QStringLiteral("RZCollectionViewDidResignFirstResponder");

// The card grid: a list view in icon mode whose cells are drawn by the card
// delegate from RZItemView cards. Only the rows in view, and a line of cards
// above and below, have cards; a card that leaves the view passes to a row
// that comes into it, so a long list costs a screenful of cards. The list
// view lays the rows out from their count and the card size; selection,
// keys and scrolling work on the rows, not on the cards. One 10 s timer
// refreshes the labels of the visible cards. After a resize the card that
// was first in view is scrolled back into view half a second later.
class RZCollectionView : public QListView
{
    Q_OBJECT
public:
    explicit RZCollectionView(QWidget* parent = nullptr);
    ~RZCollectionView() override;

    void setItemModel(RZItemListModel* model);
    RZItemListModel* itemModel() const { return m_model; }

    // The card of a row, or null for a row out of view (and beyond the
    // content).
    RZItemView* cardAt(int row) const;
    // How many cards there are now (tests).
    int cardCount() const { return int(m_cards.size()); }
    // How often a card was given another item (tests).
    int cardAssignments() const { return m_cardAssignments; }
    // Hands the notices about items to their cards.
    const RZItemCardDispatcher& dispatcher() const { return *m_dispatcher; }
    QRect frameForItemAtIndex(int row) const;
    QRect frameForItemsAtIndexes(const QList<int>& rows) const;
    // The lowest row whose card intersects the visible area, or -1.
    int indexOfFirstVisibleItem() const;
    int visibleItemsCount() const;
    // The rows whose cards may intersect the visible area, from the first to
    // one past the last, with `marginLines` lines of cards more on each side.
    std::pair<int, int> rowsInView(int marginLines = 0) const;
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
    void paintEvent(QPaintEvent* event) override;

private:
    friend class RZItemCardDelegate;
    // The rows in view (and the margin) get cards with their items; cards of
    // rows that left it pass to the new rows or wait for later ones.
    void syncCards(bool repaint = true);
    RZItemView* makeCard();
    void cardChanged(RZItemView* card);
    void refreshVisibleCards();
    void updateSelectionBackground();

    // Made before the cards and outlives them.
    std::unique_ptr<RZItemCardDispatcher> m_dispatcher;
    QPointer<RZItemListModel> m_model;
    // The cards of the rows from m_firstCardRow on, in row order.
    std::vector<RZItemView*> m_cards;
    int m_firstCardRow = 0;
    // Cards that show nothing, for rows that come into view.
    std::vector<RZItemView*> m_spareCards;
    bool m_syncing = false;
    bool m_cardsStale = false;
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
