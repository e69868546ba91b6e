#pragma once

#include <core/items/RZCItem.h>
#include <platform/NotificationCenter.h>

#include <QColor>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <atomic>
#include <vector>

class QMenu;
class RZItemCardDispatcher;

namespace qv {
class Timer;
}

// One item card of the grid: what the card shows for its item (labels,
// colours, markers, unread dot, expiry clock, photo) and how it keeps itself
// current. The grid's painting delegate draws it; the grid hands cards on to
// other items as its content changes (a card shown for a new item is reused,
// not made anew). Main thread only, but for the photo worker's abort test,
// which compares the card's item counter.
class RZItemView : public QObject
{
    Q_OBJECT
public:
    // Where the card's parts go, in card coordinates.
    static QSize cardSize();
    static QRectF photoFrame();

    // The dispatcher hands the card the notices about its item (null: the
    // card gets none). It must outlive the card.
    explicit RZItemView(RZItemCardDispatcher* dispatcher = nullptr, QObject* parent = nullptr);
    ~RZItemView() override;

    // The item the card shows (null: none). The same item again changes
    // nothing; another one drops the observations of the old one.
    void setRepresentedObject(const RZCItemPtr& item);
    RZCItemPtr representedObject() const { return m_item; }
    RZCItemPtr item() const { return m_item; }
    // Observations made so far (each represented object registers once).
    int observationRegistrations() const { return m_registrations; }

    void updateInterface();
    void clearOldInformationOnReusedCell();
    void updateLabels();
    void updatePriceLabels();
    void updateFavoriteMarker();
    void updateUnreadMarker();
    // Fades the unread dot out over half a second.
    void hideUnreadMarker();
    void updatePhoto();
    // The grid is about to draw the card: from now on it keeps a photo.
    // Cards never drawn compose none, so a long list costs no workers.
    void cardWillBeShown();
    bool wantsPhoto() const { return m_photoWanted; }
    void updateLabelsTimed();

    // Reactions to the notices the dispatcher hands on: an updated purchase
    // of an item (the card checks it is its own), the picture download of
    // the card's item and a details batch holding the card's item.
    void purchaseManagerDidUpdateItem(const qv::Notification& n);
    void pictureDownloadEnded();
    void detailsBatchEnded();
    // A GetItem answer for the card's item came in: everything it shows.
    void itemAnswerArrived();

    // The context menu: "Open in Browser" and "Copy Link", acting on the item
    // the card shows when the menu is made.
    QMenu* contextMenu(QWidget* parent);
    void openInBrowser();
    void copyLinkToClipboard();

    // What the painter reads.
    struct Content
    {
        QString priceText, binPriceText, priceDescriptionText, remainingTimeText;
        bool priceHidden = false, priceDescriptionHidden = false, remainingTimeHidden = false;
        bool binPriceHidden = true, binIconHidden = true;
        bool expiredClockHidden = true, favouriteMarkerHidden = true, unreadIconHidden = true;
        QString favouriteMarkerName;
        QColor textColor, priceDescriptionColor;
        double unreadAlpha = 1.0;
    };
    const Content& content() const { return m_content; }
    QImage photo() const { return m_photo; }
    void setPhoto(const QImage& photo);
    QString itemID() const { return m_itemID; }
    // "card1" ... "card5", chosen when the card was made.
    QString backgroundImageName() const { return m_backgroundName; }
    bool isFadingUnreadMarker() const;

    // Seeds the random choice of card backgrounds (tests; 0: random again).
    static void seedBackgroundChoice(quint32 seed);

signals:
    // Something the painter shows changed.
    void changed();

private:
    void observeItem();
    void fadeStep();
    void fileUnderItemID();

    RZCItemPtr m_item;
    std::vector<QMetaObject::Connection> m_itemConnections;
    QMetaObject::Connection m_galleryPathConnection;
    int m_registrations = 0;
    // Counts item changes; the photo worker compares it instead of reading
    // the card's item from its thread.
    std::shared_ptr<std::atomic<quint64>> m_generation;
    Content m_content;
    QImage m_photo;
    QString m_itemID;
    QString m_backgroundName;
    bool m_photoWanted = false;
    QPointer<qv::Timer> m_fadeTimer;
    double m_fadeStartedMs = 0;
    RZItemCardDispatcher* m_dispatcher = nullptr;
    // The item ID the card is filed under in the dispatcher.
    QString m_dispatchKey;
};
