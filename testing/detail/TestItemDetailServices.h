#pragma once

#include <app/detail/RZItemDetailSecondaryView.h>
#include <app/detail/RZItemDetailServices.h>
#include <testing/core/PurchasingDoubles.h>

#include <QList>
#include <QStringList>
#include <QUrl>
#include <memory>

class QWidget;

namespace qv::test {

// The detail pane's services: a core purchasing manager with recording
// hooks, and the panels and the browser recorded instead of opened (the
// real panels are the bidding pieces' place-bid and buy-it-now windows,
// which must take the manager to copy, and close a buy-it-now window by
// item ID).
class RecordingItemDetailServices : public RZItemDetailServices
{
public:
    std::shared_ptr<RecordingPurchasingHooks> hooks = std::make_shared<RecordingPurchasingHooks>();
    QStringList calls; // "bid <itemID>", "closeBin <itemID>", "bin <itemID>"
    QList<QUrl> openedURLs;

    std::shared_ptr<RZCPurchasingManager> makePurchasingManager() override;
    void showPlaceBidWindow(const std::shared_ptr<RZCPurchasingManager>& manager) override;
    void closeExistingBinWindowForItemID(const QString& itemID) override;
    void showBinWindow(const std::shared_ptr<RZCPurchasingManager>& manager) override;
    void openURL(const QUrl& url) override { openedURLs << url; }
};

// Records what the pane loads instead of showing it.
class RecordingSecondaryView : public RZItemDetailSecondaryView
{
public:
    struct Load
    {
        QString html;  // empty for a file
        QUrl url;      // the base, or the file
        QUrl readAccess;
    };
    RecordingSecondaryView();
    ~RecordingSecondaryView() override;
    QWidget* widget() override;
    void loadHTMLString(const QString& html, const QUrl& baseURL) override { loads.append({html, baseURL, {}}); }
    void loadFileURL(const QUrl& fileURL, const QUrl& readAccessURL) override
    {
        loads.append({{}, fileURL, readAccessURL});
    }
    QList<Load> loads;

private:
    QWidget* m_widget;
};

} // namespace qv::test
