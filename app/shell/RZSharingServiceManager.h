#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

class QMenu;
class QWidget;

// The setting naming the web host of share links; empty: the listing's own
// address is shared.
inline const QString kRZShareHostKey = QStringLiteral("shareHost");

// Sharing an item through a small menu of ours: an e-mail (a mailto: address
// with the title as subject and the link as body, handed to the desktop) and
// Copy Link. Items are what the toolbar offers, in order: the title, the
// link and, when cached, the first picture. Main thread only.
class RZSharingServiceManager : public QObject
{
    Q_OBJECT
public:
    explicit RZSharingServiceManager(QObject* parent = nullptr);

    // The services offered, in order ("email", "copyLink").
    QStringList services() const { return m_services; }
    QWidget* window() const { return m_window; }
    // The menu being shown (replaced on every share), or null.
    QMenu* picker() const { return m_picker; }

    // Shows the menu below the sender; nothing without a title and link.
    void showSharingServicePickerForItems(const QVariantList& items, QWidget* sender);
    // What a service does with the items.
    void performService(const QString& service, const QVariantList& items);

    // The mailto: address for a title and link.
    static QUrl mailURL(const QString& title, const QUrl& link);
    // The share link of an item (http or https only; invalid when none).
    static QUrl shareLink(qint64 siteID, const QString& itemID, const QString& viewItemURL);

private:
    QStringList m_services;
    QPointer<QWidget> m_window;
    QPointer<QMenu> m_picker;
};
