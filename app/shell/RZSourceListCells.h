#pragma once

#include <core/items/RZCFavoritesManager.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCSearchRequest.h>
#include <platform/NotificationCenter.h>

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

class QPainter;
class RZSourceListController;

// The state behind one search row: its title, its unread badge and its
// spinner, kept current from the operation, read-mark and unread-count
// notifications. The item delegate paints it and edits its title. Main
// thread; removes its observers when destroyed.
class RZSearchRequestCellView : public QObject
{
    Q_OBJECT
public:
    explicit RZSearchRequestCellView(QObject* parent = nullptr);
    ~RZSearchRequestCellView() override;

    // Null or a saved search; anything else is a programming error (the
    // parameter check in the object-value setter).
    void setObjectValue(const RZCSearchRequestPtr& search);
    RZCSearchRequestPtr searchRequest() const { return m_searchRequest; }
    // The title shown: the search's, or "untitled" without one.
    QString text() const { return m_text; }

    bool showUnreadCount() const { return m_showUnreadCount; }
    bool operationRunning() const { return m_operationRunning; }
    // Why the last run of the search ended without a result (eBay's or the
    // transport's message); empty once a run brings one.
    QString failureMessage() const { return m_failureMessage; }
    // The search's unread count, the badge's text.
    quint64 unreadCount() const;

    RZSourceListController* sourceListController() const { return m_sourceListController; }
    void setSourceListController(RZSourceListController* controller) { m_sourceListController = controller; }
    RZCFindResultPtr findResult() const { return m_findResult; }
    void setFindResult(const RZCFindResultPtr& result) { m_findResult = result; }

    void handleEBayOperationStarted(const qv::Notification& n);
    void handleEBayOperationEnded(const qv::Notification& n);
    void handleReadItemsReceived(const qv::Notification& n);
    void handleUnreadCountChanged(const qv::Notification& n);
    void udpateUnreadCountTextField();

    QString searchRequestTitle() const;
    // Sets the title and posts "kSearchNeedsSaveNotification".
    void setSearchRequestTitle(const QString& title);
    // Whether editing may end with this text (never with an empty one).
    bool textShouldEndEditing(const QString& text) const;

    void updateIconToSelectionState(bool selected);
    void updateIcon() { updateIconToSelectionState(false); }
    QString iconName() const { return m_iconName; }

signals:
    // Something the row shows changed.
    void changed();

private:
    void setShowUnreadCount(bool show);
    void setOperationRunning(bool running);
    void setFailureMessage(const QString& message);

    bool m_showUnreadCount = false;
    bool m_operationRunning = false;
    QPointer<RZSourceListController> m_sourceListController;
    RZCFindResultPtr m_findResult;
    RZCSearchRequestPtr m_searchRequest;
    QString m_text;
    QString m_iconName;
    QString m_failureMessage;
};

// The state behind one stage row: its favourites count, hidden at 0 or
// less. Follows the favourites notifications. Main thread.
class RZFavoriteStageCellView : public QObject
{
    Q_OBJECT
public:
    explicit RZFavoriteStageCellView(QObject* parent = nullptr);
    ~RZFavoriteStageCellView() override;

    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    bool countHidden() const { return m_countHidden; }
    void favoritesDidUpdate();
    QString stage() const { return m_stage; }
    void setObjectValue(const QString& stage) { m_stage = stage; }
    RZCFavoritesManagerPtr favoritesManager() const { return m_favoritesManager; }
    void setFavoritesManager(const RZCFavoritesManagerPtr& manager) { m_favoritesManager = manager; }
    bool showItemCount() const { return m_showItemCount; }
    void setShowItemCount(bool show) { m_showItemCount = show; }

    void updateIconToSelectionState(bool selected);
    void updateIcon() { updateIconToSelectionState(false); }
    QString iconName() const { return m_iconName; }

signals:
    void changed();

private:
    bool m_showItemCount = false;
    qint64 m_count = 0;
    bool m_countHidden = true;
    RZCFavoritesManagerPtr m_favoritesManager;
    QString m_stage;
    QString m_iconName;
};

// Draws a count as a rounded badge: at least 20 wide (text + 12 otherwise),
// as high as the text, centred in the frame, one more pixel each side.
class RZCountTextFieldCell
{
public:
    // The badge's rectangle for a text of that size.
    static QRectF badgeRect(const QRectF& frame, const QSizeF& textSize);
    static void drawWithFrame(QPainter& painter, const QRectF& frame, const QString& text, const QFont& font);
    static QColor textColor();
    static QColor badgeColor();
};
