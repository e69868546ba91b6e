#pragma once

#include "RZPurchasingManager.h"
#include "RZWindowNotifications.h"

#include <platform/NotificationCenter.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class RZFrameView;
namespace qv {
class Timer;
}

// The shell's reachability notice, under the names the panels knew it by.
inline const QString& kRZPurchasePanelReachabilityNotification = kRZNetworkReachabilityChangedNotification;
inline const QString& kRZPurchasePanelReachabilityIsOnlineKey = kRZNetworkReachabilityIsOnlineKey;

// What the place-bid and the buy-it-now panels share: a tool window over
// their own manager copy, the account popup, the seller and picture fields,
// the availability line, the seller page and the layout of their stacked
// sections, animated over 0.25 s on the platform clock without blocking
// (a layout asked for meanwhile waits 0.1 s). Main thread only.
class RZPurchasePanelController : public QObject
{
    Q_OBJECT
public:
    ~RZPurchasePanelController() override;

    RZPurchasingManagerPtr purchasingManager() const { return m_manager; }
    QString itemID() const { return m_itemID; }
    QWidget* window() const;
    void showWindow();
    void close();

    bool isOnline() const { return m_isOnline; }
    void setIsOnline(bool online);
    bool itemExpired() const { return m_itemExpired; }
    bool itemIsUpdating() const { return m_manager && m_manager->getItemOperationRunning(); }
    QString itemAvailabilityString() const { return m_itemAvailabilityString; }
    QString biddingSummary() const { return m_biddingSummary; }
    bool isAnimating() const;

    // --- Controls (for the panel's owner and its tests) ---
    QWidget* windowContentView() const { return m_content; }
    QComboBox* accountPopup() const { return m_accountPopup; }
    QLabel* imageView() const { return m_imageView; }
    RZFrameView* imageFrameView() const { return m_imageFrameView; }
    QPushButton* sellerInfoField() const { return m_sellerInfoField; }
    QLabel* feedbackInfoField() const { return m_feedbackInfoField; }
    QPushButton* updateButton() const { return m_updateButton; }

    // --- Actions ---
    void accountPopupAction(int index);
    void sellerInfoFieldClicked();
    // The account ID of the popup's selected item; empty when none.
    QString selectedAccountID() const;
    QString selectedAccountTitle() const;

    // The member page of the seller: the base address (setting
    // "sellerMemberPageURL") with the ID as one encoded path segment and "/".
    static QString memberPageURLForSellerID(const QString& sellerID);
    // "%d (%.2f%%)" with the score and the percentage (fraction kept).
    static QString feedbackText(qint64 score, double percent);
    // The bytes of the item's first cached picture, else its gallery
    // picture, as an image; null when none decodes.
    static QImage pictureForItem(const RZCItem& item);

    void commitAnimations();

signals:
    void itemIsUpdatingChanged();
    void layoutDidEnd();

protected:
    RZPurchasePanelController(RZPurchasingManagerPtr copy, const QString& title);

    struct Placement
    {
        QWidget* view;
        bool shown;
    };
    // The sections, top to bottom, and whether each is shown now.
    virtual QList<Placement> sections() const = 0;
    // Sections out of the window while the layout animates.
    virtual QList<QWidget*> sectionsOutDuringAnimation() const = 0;
    virtual void unregister() = 0;
    // The online state changed: the controls that need the network follow.
    virtual void onlineStateDidChange() {}

    void updateAccountPanel();
    void updateSellerFields();
    void updateAvailability();
    void updatePicture();
    void observe(const QString& name, std::function<void(const qv::Notification&)> handler);
    void observeReachability();
    void windowWillClose();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A section frame of the panel's width.
    QWidget* makeSection(QWidget* section, int height);

    void setItemAvailabilityString(const QString& text) { m_itemAvailabilityString = text; }
    void setBiddingSummary(const QString& text) { m_biddingSummary = text; }
    void setItemExpired(bool expired) { m_itemExpired = expired; }
    QWidget* makeOverviewView(QLabel** titleField);

    static constexpr int kPanelWidth = 480;
    static constexpr double kAnimationSeconds = 0.25;
    static constexpr double kRetrySeconds = 0.1;

    RZPurchasingManagerPtr m_manager;
    QString m_itemID;
    QPointer<QWidget> m_window;
    // The window it belongs to (the main window): a window manager keeps the
    // panel above it, and it opens over it.
    QPointer<QWidget> m_owner;
    bool m_placed = false;
    void placeOverOwner();
    QWidget* m_content = nullptr;
    QComboBox* m_accountPopup = nullptr;
    RZFrameView* m_imageFrameView = nullptr;
    QLabel* m_imageView = nullptr;
    QPushButton* m_sellerInfoField = nullptr;
    QLabel* m_feedbackInfoField = nullptr;
    QPushButton* m_updateButton = nullptr;

private:
    void animationFrame();
    void animationDidEnd();

    bool m_isOnline = true;
    bool m_itemExpired = false;
    bool m_closing = false;
    QString m_itemAvailabilityString;
    QString m_biddingSummary;
    std::vector<qv::Observation> m_observations;

    struct Move
    {
        QPointer<QWidget> view;
        int fromY, toY;
    };
    QPointer<qv::Timer> m_animation;
    qint64 m_animationStartMs = 0;
    QRect m_fromFrame, m_toFrame;
    QList<Move> m_moves;
    QList<QPointer<QWidget>> m_putBack;
};
