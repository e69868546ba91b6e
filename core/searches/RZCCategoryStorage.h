#pragma once

#include <core/operations/RZCCategoryStorageProtocol.h>

#include <platform/NotificationCenter.h>
#include <platform/Object.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class ESCategoryType;
using ESCategoryTypePtr = std::shared_ptr<ESCategoryType>;

// Posted on the main thread after a storage stored the children of a
// category (also for an answer too short to store). Object: the storage;
// {"categoryID": the parent's ID as an integer number}.
inline const QString kRZCCategoryStorageChangedNotification = QStringLiteral("RZCCategoryStorageChangedNotification");
inline const QString kRZCCategoryStorageUserInfoCategoryID = QStringLiteral("categoryID");

// The root of the tree; its children are the top-level categories.
constexpr qint64 kRZCRootCategoryID = -1;
// The synthetic Motors category of the US site's root.
constexpr qint64 kRZCUSMotorsRootCategoryID = 6000;

class RZCCategoryStorage;
using RZCCategoryStorageSharedPtr = std::shared_ptr<RZCCategoryStorage>;

// One site's category tree, filled piece by piece from GetCategoryInfo
// answers (the operation manager's parent walk stores them from its
// operation threads) and read on the main thread; kept in memory until the
// program ends. The categories, the child lists and the process-wide table
// of storages each have their own lock; the blacklist is read under the
// storage's lock. The list of categories being fetched is main-thread only.
class RZCCategoryStorage : public qv::Object, public RZCCategoryStorageProtocol
{
public:
    // The site's storage, made on first request (any thread).
    static RZCCategoryStorageSharedPtr sharedCategoryStorageForSiteID(qint64 siteID);
    // Drops every site's storage, so the next request makes a new one (tests
    // start each from there; a holder keeps its old one until it lets go).
    static void forgetSharedInstances();
    // An empty storage of its own (the program uses the shared ones).
    explicit RZCCategoryStorage(qint64 siteID);
    ~RZCCategoryStorage() override;

    qint64 siteID() const { return m_siteID; }

    // Stores the children of categoryID from an answer whose first entry is
    // the category itself; blacklisted children are dropped, and on site 0
    // the root gains Motors before the first child whose name is greater.
    // Fewer than two entries store nothing. Then posts the change notice on
    // the main thread and waits for its delivery. A site other than the
    // storage's is a programming error.
    void saveGetCategoriesInfoResponse(const std::shared_ptr<ESGetCategoryInfoResponseType>& response,
                                       qint64 categoryID, qint64 siteID) override;

    // The children are known: the root's list is not empty; another
    // category is stored and is a leaf or has a non-empty list. When not
    // known and download is set, the category is fetched (main thread).
    bool hasInformationForCategoryID(qint64 categoryID, bool downloadIfMissing);
    bool hasInformationForCategoryID(qint64 categoryID) override;
    QList<ESCategoryTypePtr> subcategoriesForCategoryID(qint64 categoryID) const;
    ESCategoryTypePtr categoryForCategoryID(qint64 categoryID) const;
    // The ancestors from the top level down, without the root and the
    // category; empty for the root; none when one of them is not stored.
    std::optional<QList<ESCategoryTypePtr>> parentCategoriesForCategoryID(qint64 categoryID) const;

    // Main thread. Asks the operation manager for the category (and, as
    // needed, its ancestors) unless it was asked before. A walk that ends
    // without an answer for the category lets it be asked again.
    void fetchInfoForCategoryID(qint64 categoryID);
    bool isFetchingCategoryID(qint64 categoryID) const;

    // The "categoryID" values of "CategoryBlacklist_site<ID>.plist" of the
    // core resources, read on first need. Site 0's file must exist ("Could
    // not find %@.plist"); on other sites a missing one hides nothing.
    QList<qint64> blacklistedIDs() const;

private:
    void handleOperationEnded(const qv::Notification& notification);

    const qint64 m_siteID;
    mutable std::mutex m_categoriesMutex;
    QHash<qint64, ESCategoryTypePtr> m_categories;
    mutable std::mutex m_subcategoriesMutex;
    QHash<qint64, QList<ESCategoryTypePtr>> m_subcategories;
    // Categories whose answer arrived (also a short one).
    QSet<qint64> m_answered;
    mutable std::mutex m_blacklistMutex;
    mutable std::optional<QList<qint64>> m_blacklist;
    // Main thread.
    QList<qint64> m_fetching;
    qv::Observation m_operationEnded;
};
