/*
 * Holds one category tree per site as two hashes: records by ID and child lists by parent ID. A
 * fetch on the main thread notes the category in m_fetching and hands it to the operation manager.
 * The answer arrives through saveGetCategoriesInfoResponse, which fills both hashes, marks the
 * category as answered and posts the change notice. The end of the operation is observed
 * separately, and a category without an answer is then released for another try. No lock of the
 * storage is held while the notice is posted.
 */
#include "RZCCategoryStorage.h"

#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCoreBundle.h>

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNSOperation.h>
#include <MVKit/MVNotificationCenterExtensions.h>
#include <MVKit/MVStringExtensions.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/PropertyList.h>
#include <xml-services/schema/Shopping.h>

namespace {

// Guards the table returned by storages(), which does no locking itself, so a caller must hold
// this for as long as it uses the reference.
std::mutex g_storagesMutex;
QHash<qint64, RZCCategoryStorageSharedPtr>& storages()
{
    static QHash<qint64, RZCCategoryStorageSharedPtr> table;
    return table;
}

// A null category gives 0, which stays distinct from the root's -1.
qint64 idOf(const ESCategoryTypePtr& category)
{
    return category ? mvIntegerValue(category->categoryID()) : 0;
}

// Builds a new record on each call. Its parent is the root, so parentCategoriesForCategoryID stops
// at once (-1 is not above 0) and returns an empty ancestor list for it.
ESCategoryTypePtr motorsCategory()
{
    auto motors = ESCategoryType::categoryType();
    motors->setCategoryID(QString::number(kRZCUSMotorsRootCategoryID));
    motors->setCategoryParentID(QString::number(kRZCRootCategoryID));
    motors->setCategoryName(MVLocalizedString(QStringLiteral("Motors")));
    motors->setCategoryLevel(1);
    return motors;
}

} // namespace

RZCCategoryStorageSharedPtr RZCCategoryStorage::sharedCategoryStorageForSiteID(qint64 siteID)
{
    std::lock_guard lock(g_storagesMutex);
    // The subscript adds a null entry for a new site, which is filled before the lock is released.
    // Two threads asking for the same new site therefore get the same storage.
    RZCCategoryStorageSharedPtr& storage = storages()[siteID];
    if (!storage)
        storage = std::make_shared<RZCCategoryStorage>(siteID);
    return storage;
}

void RZCCategoryStorage::forgetSharedInstances()
{
    QHash<qint64, RZCCategoryStorageSharedPtr> old;
    {
        std::lock_guard lock(g_storagesMutex);
        old.swap(storages());
    }
    // Destroyed here, outside the lock.
}

RZCCategoryStorage::RZCCategoryStorage(qint64 siteID) : m_siteID(siteID)
{
    // The null sender means operations from every source are reported, so the handler has to
    // filter them. The callback captures a bare this and must not outlive the storage.
    m_operationEnded = qv::NotificationCenter::defaultCenter().observe(
        MVNSNotificationOperation_ended, nullptr, [this](const qv::Notification& n) { handleOperationEnded(n); });
}

// m_operationEnded is declared last and so is destroyed first, while the hashes and mutexes its
// callback uses still exist.
RZCCategoryStorage::~RZCCategoryStorage() = default;

void RZCCategoryStorage::saveGetCategoriesInfoResponse(const std::shared_ptr<ESGetCategoryInfoResponseType>& response,
                                                       qint64 categoryID, qint64 siteID)
{
    QV_ASSERT_PARAM(siteID == m_siteID, "inSiteID == self.siteID");
    QList<ESCategoryTypePtr> entries;
    // An answer with a null level leaves the entries empty and is then handled like one that is
    // too short.
    if (response && response->categoryArray() && response->categoryArray()->categorys()) {
        const MVArrayPtr& list = response->categoryArray()->categorys();
        for (qsizetype i = 0; i < list->count(); ++i)
            if (auto category = list->objectAt<ESCategoryType>(i))
                entries.append(category);
    }
    // Entry 0 is the category itself, so three entries yield two children, taken from index 1 on.
    if (entries.size() >= 2) {
        const QString parentName = entries.first()->categoryName();
        // Fetched before m_categoriesMutex is taken, so a first read of the plist doesn't hold up
        // threads looking up categories.
        const QList<qint64> hidden = blacklistedIDs();
        QList<ESCategoryTypePtr> children;
        for (qsizetype i = 1; i < entries.size(); ++i) {
            if (!hidden.contains(idOf(entries.at(i))))
                children.append(entries.at(i));
        }
        {
            // Records go in before the child list that names them, so a reader that finds a child
            // in the new list can also look it up by ID.
            std::lock_guard lock(m_categoriesMutex);
            for (const ESCategoryTypePtr& child : std::as_const(children)) {
                child->setCategoryParentName(parentName);
                m_categories.insert(idOf(child), child);
            }
        }
        // Motors is a US category: only the US root lists it.
        if (categoryID == kRZCRootCategoryID && m_siteID == 0) {
            const ESCategoryTypePtr motors = motorsCategory();
            // Starts at the end, for the case that no name is greater. With children "Jewelry" and
            // "Music" the loop stops at index 1, giving "Jewelry", "Motors", "Music". The place is
            // only alphabetical if the answer's children already were.
            qsizetype at = children.size();
            for (qsizetype i = 0; i < children.size(); ++i) {
                if (children.at(i)->categoryName().compare(motors->categoryName(), Qt::CaseInsensitive) > 0) {
                    at = i;
                    break;
                }
            }
            children.insert(at, motors);
            std::lock_guard lock(m_categoriesMutex);
            m_categories.insert(kRZCUSMotorsRootCategoryID, motors);
        }
        // Replaces any earlier list as a whole; lists already handed out are copies and keep their
        // old content.
        std::lock_guard lock(m_subcategoriesMutex);
        m_subcategories.insert(categoryID, children);
    }
    {
        // Set for a short answer too, so handleOperationEnded doesn't take it for a failed walk
        // and release the category for another request.
        std::lock_guard lock(m_subcategoriesMutex);
        m_answered.insert(categoryID);
    }
    // The call waits for main-thread observers, which may call the getters here, so holding one of
    // the mutexes at this point could deadlock. shared_from_this() also requires that a shared
    // pointer owns the storage.
    postNotificationNameToMainThread(kRZCCategoryStorageChangedNotification, shared_from_this(),
                                     {{kRZCCategoryStorageUserInfoCategoryID, categoryID}}, true);
}

bool RZCCategoryStorage::hasInformationForCategoryID(qint64 categoryID, bool downloadIfMissing)
{
    bool known = false;
    if (categoryID == kRZCRootCategoryID) {
        known = !subcategoriesForCategoryID(categoryID).isEmpty();
    } else if (const ESCategoryTypePtr category = categoryForCategoryID(categoryID)) {
        // A leaf has no children to wait for, so its record alone is enough; without this test a
        // leaf would count as unknown for good.
        known = category->leafCategory() || !subcategoriesForCategoryID(categoryID).isEmpty();
    }
    if (!known && downloadIfMissing)
        fetchInfoForCategoryID(categoryID);
    return known;
}

bool RZCCategoryStorage::hasInformationForCategoryID(qint64 categoryID)
{
    return hasInformationForCategoryID(categoryID, false);
}

QList<ESCategoryTypePtr> RZCCategoryStorage::subcategoriesForCategoryID(qint64 categoryID) const
{
    std::lock_guard lock(m_subcategoriesMutex);
    return m_subcategories.value(categoryID);
}

ESCategoryTypePtr RZCCategoryStorage::categoryForCategoryID(qint64 categoryID) const
{
    std::lock_guard lock(m_categoriesMutex);
    return m_categories.value(categoryID);
}

// Climbs the parent IDs, prepending each parent. For category 30 with parent 20, whose parent 10
// hangs below the root, the list grows from [20] to [10, 20]. One missing record discards the
// whole path instead of returning a part of it.
std::optional<QList<ESCategoryTypePtr>> RZCCategoryStorage::parentCategoriesForCategoryID(qint64 categoryID) const
{
    QList<ESCategoryTypePtr> ancestors;
    if (categoryID == kRZCRootCategoryID)
        return ancestors;
    ESCategoryTypePtr category = categoryForCategoryID(categoryID);
    if (!category) {
        MVLog("Could not get category for ID %ld", categoryID);
        return std::nullopt;
    }
    // Answers from the service that name a category as its own ancestor
    // would otherwise never end.
    QSet<qint64> seen{categoryID};
    qint64 parentID = mvIntegerValue(category->categoryParentID());
    // The root's -1 ends the climb, as does a parent ID of 0.
    while (parentID > 0) {
        if (seen.contains(parentID)) {
            MVLog("Category %ld is its own ancestor", parentID);
            return std::nullopt;
        }
        seen.insert(parentID);
        const ESCategoryTypePtr parent = categoryForCategoryID(parentID);
        if (!parent) {
            MVLog("Could not get category for ID %ld", parentID);
            return std::nullopt;
        }
        ancestors.prepend(parent);
        parentID = mvIntegerValue(parent->categoryParentID());
    }
    return ancestors;
}

void RZCCategoryStorage::fetchInfoForCategoryID(qint64 categoryID)
{
    QV_ASSERT_MAIN_THREAD();
    if (m_fetching.contains(categoryID))
        return;
    const RZCOperationManagerPtr manager = RZCOperationManager::sharedRZCOperationManager();
    // Installs the lookup by which the manager finds storages, unless it already has one for this
    // site. It must be in place before the request is added.
    if (!manager->categoryStorageForSite(m_siteID))
        manager->setCategoryStorageForSite(
            [](qint64 site) -> RZCCategoryStoragePtr { return sharedCategoryStorageForSiteID(site); });
    {
        // Clears the mark of an earlier answer, so that the mark found when the operation ends
        // belongs to this request.
        std::lock_guard lock(m_subcategoriesMutex);
        m_answered.remove(categoryID);
    }
    // Noted before the request is added, because handleOperationEnded ignores categories that are
    // not in this list.
    m_fetching.append(categoryID);
    manager->addGetAllParentCategoriesInfoRequestForCategoryID(categoryID, m_siteID);
}

bool RZCCategoryStorage::isFetchingCategoryID(qint64 categoryID) const
{
    QV_ASSERT_MAIN_THREAD();
    return m_fetching.contains(categoryID);
}

void RZCCategoryStorage::handleOperationEnded(const qv::Notification& notification)
{
    const auto op = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(notification.object);
    if (!op)
        return;
    // The closing dash keeps site 1 from matching the contexts of site 15. For the root on site 0
    // the prefix ends in "-0-" and the rest is "-1", which parses as the root's ID.
    const QString prefix = QStringLiteral("%1-%2-").arg(kRZCGetCategoryInfoContext).arg(m_siteID);
    const QString context = op->context();
    if (!context.startsWith(prefix))
        return;
    bool ok = false;
    const qint64 categoryID = context.mid(prefix.size()).toLongLong(&ok);
    if (!ok || !m_fetching.contains(categoryID))
        return;
    // An answered category stays in m_fetching, so fetchInfoForCategoryID won't request it again
    // from this storage.
    bool answered = false;
    {
        std::lock_guard lock(m_subcategoriesMutex);
        answered = m_answered.contains(categoryID);
    }
    // A walk that failed leaves the category to be asked again.
    if (!answered)
        m_fetching.removeAll(categoryID);
}

// The lock is held during the file read, so concurrent first callers wait for a single read
// instead of each doing their own.
QList<qint64> RZCCategoryStorage::blacklistedIDs() const
{
    std::lock_guard lock(m_blacklistMutex);
    if (m_blacklist)
        return *m_blacklist;
    const QString name = QStringLiteral("CategoryBlacklist_site%1").arg(m_siteID);
    const std::optional<MVBundle> bundle = RZCoreBundle();
    const QString path = bundle ? bundle->pathForResource(name, QStringLiteral("plist")) : QString();
    QList<qint64> ids;
    if (path.isEmpty()) {
        QV_ASSERT_TEXT(m_siteID != 0, QStringLiteral("Could not find %1.plist").arg(name));
    } else {
        const QVariantList entries = qv::PropertyList::fromFile(path).toList();
        for (const QVariant& entry : entries) {
            const QVariant value = entry.toMap().value(QStringLiteral("categoryID"));
            if (value.isValid())
                ids.append(value.toLongLong());
        }
    }
    // An empty result is cached as well, so a site without a plist looks for it once.
    m_blacklist = ids;
    return ids;
}
