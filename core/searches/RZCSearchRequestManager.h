#pragma once

#include "RZCSearchRequest.h"
#include "RZCSynchable.h"

#include <platform/Clock.h>
#include <platform/CoalescedCall.h>
#include <platform/Guarded.h>
#include <platform/NotificationCenter.h>
#include <platform/Object.h>
#include <platform/StoreFile.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

// Posted on the default centre (object: the store) whenever searches
// appeared, changed or went here; lists of search IDs under the four keys
// below, a key the change does not use being absent. The store saves its
// file on it; the source list reloads.
inline const QString kRZCSynchronizerLocalSearchRequestChanged =
    QStringLiteral("kRZCSynchronizerLocalSearchRequestChanged");
inline const QString kRZCSearchRequestUIDsNewKey = QStringLiteral("kRZCSearchRequestUIDsNewKey");
inline const QString kRZCSearchRequestUIDsChangedKey = QStringLiteral("kRZCSearchRequestUIDsChangedKey");
inline const QString kRZCSearchRequestUIDsDeletedKey = QStringLiteral("kRZCSearchRequestUIDsDeletedKey");
inline const QString kRZCSearchRequestUIDsAllKey = QStringLiteral("kRZCSearchRequestUIDsAllKey");

// Posted by the views after editing a search in place: "searchreq" (the
// search). The store saves its file and uploads the search, unless the
// user info holds YES under kRZCSearchSkipCloudKey.
inline const QString kRZCSearchNeedsSaveNotification = QStringLiteral("kSearchNeedsSaveNotification");
inline const QString kRZCSearchSkipCloudKey = QStringLiteral("kSearchNeedsSaveNotification");

// A tombstone older than this (seconds, as a negative interval) is dropped
// when the file is loaded.
inline constexpr qint64 kRZCSynchronizerTimeIntervalFilesystemExpire = -3634200;

// The saved-search file in the data folder.
inline const QString kRZCSearchRequestsFilename = QStringLiteral("SavedSearchDict.data");

class RZCSearchRequestManager;
using RZCSearchRequestManagerPtr = std::shared_ptr<RZCSearchRequestManager>;

// The user's saved searches by search ID, with the tombstones of deleted
// ones, kept in "SavedSearchDict.data" (a keyed archive: search ID -> entry
// {"searchreq", "timestamp", "uid", "deld", "unread", and whatever keys the
// cloud's answer brought}). It tells the rest of the program which searches
// appeared, changed or went, and applies what the cloud client reports.
//
// Main thread only: every member and every handler (the cloud client posts
// its notices there). The dictionary is replaced whole at every change, so
// a reader on another thread sees the old or the new one.
//
// The cloud client is the provider's synchronizer(), the preferences its
// preferencesManager() (RZCAppDelegate()); without a synchroniser the store
// works locally and logs the cloud calls it skips. Usage events go to the
// analytics sink of RZCFavoritesServices.
//
// The file is written through a temporary file and a rename; a file that
// cannot be read is moved aside (kept) and the store starts empty.
class RZCSearchRequestManager : public qv::Object
{
public:
    // Empty; observes the cloud client's search notices and the save
    // requests of the views (any sender) until destroyed.
    RZCSearchRequestManager();
    ~RZCSearchRequestManager() override;
    RZCSearchRequestManager(const RZCSearchRequestManager&) = delete;
    RZCSearchRequestManager& operator=(const RZCSearchRequestManager&) = delete;

    QVariantMap searchRequestDictionary() const { return m_dictionary.get(); }
    // Every change of the entries comes through here.
    void setSearchRequestDictionary(const QVariantMap& dictionary)
    {
        m_dictionary.set(dictionary);
        m_dictionaryStamp.touch();
    }

    QString documentsDirectory() const { return m_documentsDirectory.get(); }
    void setDocumentsDirectory(const QString& directory) { m_documentsDirectory.set(directory); }
    // The folder plus "SavedSearchDict.data"; no folder is a programming
    // error ("documentsDirectory needed for loading or saving").
    QString searchRequestsFilepath() const;

    // Reads the file (registering the search archive classes first): a
    // missing file leaves the store empty; an unreadable one is moved aside
    // and logged. Drops tombstones older than 3,634,200 s, gives each search
    // its "unread" count and turns price texts into numbers (those entries
    // timed now); saves at once when it dropped or repaired anything.
    void loadSearchRequestsFromTheFilesystem();
    // Writes every entry with its search's current unread count under its
    // "uid"; false (logged "couldn't save search requests!") when the write
    // failed, the old file then unchanged. Nothing is archived when neither
    // the entries nor a kept value of their searches or filters changed
    // since the file was last read or written (their edit stamps are no
    // newer) and the file is as it was then.
    bool saveSearchRequestsToTheFilesystem();
    // Saves within a second: a burst of changes (a hundred searches added)
    // is written once. The save points (losing focus, quit) save at once.
    void saveSearchRequestsSoon();
    // Files actually written so far (an unchanged store writes nothing).
    int fileWrites() const { return m_file.writes(); }
    // How often the entries were archived for the file (tests).
    int storeEncodes() const { return m_file.encodes(); }

    // A new search with the creation values of a saved search (the
    // preferences' item count and site, all categories, any country,
    // ending soonest, auctions and buy-it-now) under the ID (its own new ID
    // when empty), stored, announced (New and All) and recorded
    // ("search_added"). An ID held by a live search is refused: nothing
    // changes and the answer is null (logged); a tombstone is replaced.
    // The caller gives it its title and query and uploads it.
    RZCSearchRequestPtr addSearchRequestWithUID(const QString& uid = QString());
    // The search's entry becomes a tombstone timed now, announced (Deleted
    // and All), deleted on the server and recorded ("search_deleted"). A
    // search already deleted, or whose ID has no entry, is ignored.
    void removeSearchRequest(const RZCSearchRequestPtr& searchRequest);

    // The live searches (not deleted, with a search), in no order.
    QList<RZCSearchRequestPtr> unsortedSearchRequests() const;
    // The same by title, without regard to case.
    QList<RZCSearchRequestPtr> searchRequestsAlphabeticallySorted() const;
    // The entry's search; null for unknown IDs and tombstones made here (a
    // tombstone from a cloud deletion report still holds its search).
    RZCSearchRequestPtr searchRequestForSearchRequestID(const QString& uid) const;
    bool existsAndIsNotDeletedForSearchRequestID(const QString& uid) const;
    // Search ID -> seller list of every live search whose filter lists one.
    QVariantMap allExOrIncludedUsersBySearchRequestID() const;
    // Asks the cloud client for every saved search.
    void retrieveAllSearchRequests();

    // Turns "minPrice" and "maxPrice" read as text from an older archive into
    // numbers, parsed in the user's locale with the pattern "###0.00" (a
    // text that does not parse becomes no price). True when there was text.
    static bool correctSearchRequest(const RZCSearchRequestPtr& searchRequest);

    // The notice handlers (public for the tests; the store observes them).
    void handleDidGetSearchesNotification(const qv::Notification& notification);
    void didGetSearchInfoNotification(const qv::Notification& notification);
    void didDeleteSearchesNotification(const qv::Notification& notification);
    // An upload was answered: the entry takes the server's time.
    void didPushSearchesNotification(const qv::Notification& notification);
    void handleSearchNeedsSaveNotification(const qv::Notification& notification);
    void handleLocalSearchRequestChangedNotification(const qv::Notification& notification);

private:
    // The change notice with the lists the event uses.
    void postChange(const QVariantMap& userInfo);
    void saveAfterNotice();
    // The newest edit stamp of the entries and of their searches.
    quint64 newestEditStamp() const;

    qv::Guarded<QVariantMap> m_dictionary;
    qv::Guarded<QString> m_documentsDirectory;
    std::vector<qv::Observation> m_observations;
    // Its file, written only when what it holds changed.
    qv::StoreFile m_file;
    // When the dictionary was last replaced; and the clock when the file
    // was last read or written: no newer stamp, nothing to write.
    RZCEditStamp m_dictionaryStamp;
    quint64 m_stampInFile = 0;
    qv::CoalescedCall m_saveSoon{1.0, [this] {
        if (!documentsDirectory().isEmpty())
            saveSearchRequestsToTheFilesystem();
    }};
};
