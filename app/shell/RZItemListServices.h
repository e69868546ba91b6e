#pragma once

#include <core/items/RZCItem.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <platform/NotificationCenter.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

class RZCSearchRequest;

// Notices of the purchasing manager and the details retriever that the
// cards and the table react to.
inline const QString kRZCPurchaseManagerDidUpdateItemNotification = QStringLiteral("RZCPurchaseManagerDidUpdateItem");

// What the item list, its cards and its table need of services that live
// outside this folder: the operation manager's Finding run, the details
// retriever, the covers the application delegate draws over the detail pane
// and the desktop's browser. The application installs its implementation;
// until one is installed the default logs each request (the covers are drawn
// by the application delegate's window actions, the Finding run and the
// details retriever by the operation manager). Main thread only.
class RZItemListServices
{
public:
    virtual ~RZItemListServices();

    // Queues a Finding run of the search (0: the standard first page) with
    // the context; answers the queued operation or null.
    virtual RZCFindingAPIBlockOperationPtr
    addFindingAPIOperationWithSearchRequest(const std::shared_ptr<RZCSearchRequest>& search, qint64 itemsOnFirstPage,
                                            const RZCFindingAPIContext& context);
    virtual void downloadDetailsForItems(const QList<RZCItemPtr>& items, bool includeImages, bool includeDescription,
                                         bool includeShipping);
    virtual void downloadGalleryImagesForItems(const QList<RZCItemPtr>& items);
    // The items of a finished batch of details, when the ended notification
    // is one of the details retriever's GetMultipleItems batches; otherwise
    // false.
    virtual bool itemsOfFinishedDetailsBatch(const qv::Notification& ended, QList<RZCItemPtr>* items) const;
    // The item ID a finished picture download was for (empty for any other
    // operation).
    virtual QString itemIDOfFinishedPictureDownload(const qv::Notification& ended) const;
    // The item ID of a finished GetItem call that was not cancelled (empty
    // for any other operation): the item store holds its answer by now.
    virtual QString itemIDOfFinishedItemAnswer(const qv::Notification& ended) const;

    // Covers over the detail pane.
    virtual void showNoFavoritesInSelectedStageIndicator();
    virtual void showNoSearchResultsIndicator();
    virtual void showSearchingIndicator();
    // A run that ended without a result on an empty list; `error` is the
    // failure's description.
    virtual void showSearchFailedIndicator(const QString& error);
    // Items are listed but none is selected: the pane's empty state.
    virtual void showNoSelectionIndicator();

    virtual void openURL(const QUrl& url);
};

// The installed services (never null: the logging default until the
// application installs its own).
RZItemListServices& RZItemListServicesInstance();
// Installs (or with null restores the default). Not owned.
void RZSetItemListServices(RZItemListServices* services);

class RZCOperationManager;
class RZCItemDetailsRetriever;
class RZItemDetailCoverIndicators;

// The core's pieces behind the item list: the operation manager's paged
// Finding search and the details retriever (null: the shared ones, looked
// up at each call). The covers go to the detail pane once it is set
// (logged until then).
class RZCoreItemListServices : public RZItemListServices
{
public:
    explicit RZCoreItemListServices(std::shared_ptr<RZCOperationManager> manager = {},
                                    std::shared_ptr<RZCItemDetailsRetriever> retriever = {});

    RZCFindingAPIBlockOperationPtr addFindingAPIOperationWithSearchRequest(
        const std::shared_ptr<RZCSearchRequest>& search, qint64 itemsOnFirstPage,
        const RZCFindingAPIContext& context) override;
    void downloadDetailsForItems(const QList<RZCItemPtr>& items, bool includeImages, bool includeDescription,
                                 bool includeShipping) override;
    void downloadGalleryImagesForItems(const QList<RZCItemPtr>& items) override;
    // A Shopping call whose context is the retriever's own context object.
    bool itemsOfFinishedDetailsBatch(const qv::Notification& ended, QList<RZCItemPtr>* items) const override;

    // The last cover asked for is kept.
    enum class Cover { None, NoFavoritesInSelectedStage, NoSearchResults, Searching, SearchFailed, NoSelection };
    // Not owned; null: logged only. The cover asked for before is shown on
    // the new one at once (the list may choose before the pane exists).
    void setDetailCovers(RZItemDetailCoverIndicators* covers);
    Cover lastCover() const { return m_lastCover; }
    void showNoFavoritesInSelectedStageIndicator() override;
    void showNoSearchResultsIndicator() override;
    void showSearchingIndicator() override;
    void showSearchFailedIndicator(const QString& error) override;
    void showNoSelectionIndicator() override;

private:
    std::shared_ptr<RZCOperationManager> manager() const;
    std::shared_ptr<RZCItemDetailsRetriever> retriever() const;
    std::shared_ptr<RZCOperationManager> m_manager;
    std::shared_ptr<RZCItemDetailsRetriever> m_retriever;
    Cover m_lastCover = Cover::None;
    QString m_lastFailure; // the message of the last failed-search cover
    RZItemDetailCoverIndicators* m_detailCovers = nullptr;
};
