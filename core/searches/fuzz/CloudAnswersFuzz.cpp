// Answers of the cloud server as the synchroniser reads them, then merged
// with what this computer holds: the first byte picks a favourites page, a
// saved-search download (all, or the infos) or the read marks; the rest is
// the answer's body.
#include <core/searches/RZCSynchMerger.h>
#include <core/searches/RZCSynchable.h>
#include <core/searches/RZCSynchronizer.h>

#include <testing/fuzz/FuzzSupport.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Set once before the first input and used for every input after it, so whatever it keeps carries
// over from one input to the next; it is never deleted and lives as long as the process.
RZCSynchronizer* g_synchronizer = nullptr;

// Fixed UTC times, so the same input meets the same local data whatever the clock or time zone; a
// date in the answer can fall before, between or after the two.
const QDateTime kEarlier(QDate(2026, 2, 20), QTime(8, 15), Qt::UTC);
const QDateTime kLater(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Built anew for each input, so a merge starts from the same two records: one with the flag false
// and a dictionary, one with the flag true and none.
RZCSynchableMap localFavorites()
{
    RZCSynchableMap local;
    local.insert(QStringLiteral("110554037633"),
                 std::make_shared<RZCSynchable>(QStringLiteral("110554037633"), kEarlier, false,
                                                QVariantMap{{QStringLiteral("stage"), QStringLiteral("Winning")},
                                                            {QStringLiteral("ebayname"), QStringLiteral("buyer1")},
                                                            {QStringLiteral("expire"), kLater}}));
    local.insert(QStringLiteral("110554037634"),
                 std::make_shared<RZCSynchable>(QStringLiteral("110554037634"), kLater, true));
    return local;
}

// Unlike the other two helpers this gives plain dictionaries, each stored under the same text as
// its own uid entry.
QVariantMap localSearches()
{
    return {{QStringLiteral("search-1"), QVariantMap{{QStringLiteral("uid"), QStringLiteral("search-1")},
                                                     {QStringLiteral("timestamp"), kEarlier},
                                                     {QStringLiteral("deld"), false}}},
            {QStringLiteral("search-2"), QVariantMap{{QStringLiteral("uid"), QStringLiteral("search-2")},
                                                     {QStringLiteral("timestamp"), kLater},
                                                     {QStringLiteral("deld"), true}}}};
}

RZCSynchableMap localReadMarks()
{
    RZCSynchableMap local;
    local.insert(QStringLiteral("READ-1"),
                 std::make_shared<RZCSynchable>(QStringLiteral("READ-1"), kEarlier, false,
                                                QVariantMap{{QStringLiteral("ids"), QStringLiteral("1_2_3")},
                                                            {QStringLiteral("exp"), kLater}}));
    return local;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    g_synchronizer = new RZCSynchronizer;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no selector byte, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    const QByteArray body = qv::fuzz::bytes(data + 1, size - 1);
    // Every byte value lands in a branch: 0, 4 and 8 give favourites, 6 gives 6 % 4 = 2, a search
    // download, and 3 or 7 reach the default.
    switch (data[0] % 4) {
    case 0: {
        QVariantMap retrieved;
        g_synchronizer->handleRetrieveFavoritesResponseData(body, retrieved);
        // As the favourites manager takes them: records and dictionaries only.
        QVariantMap remote;
        for (auto it = retrieved.begin(); it != retrieved.end(); ++it)
            if (RZCSynchable::fromVariant(it.value()))
                remote.insert(it.key(), it.value());
        QList<RZCSynchablePtr> pushes, deletions;
        RZCSynchMerger::mergeFavoritesFromCloud(remote, localFavorites(), pushes, deletions);
        break;
    }
    case 1:
    case 2: {
        // Branches 1 and 2 differ only in the flag passed here; without entries there is nothing
        // to merge.
        const auto entries = g_synchronizer->handleSearchRequestsRetrievalResponseData(body, data[0] % 4 == 2);
        if (!entries)
            break;
        QStringList pull, deletedLocally;
        QVariantList deleteRemotely, upload;
        bool refresh = false;
        RZCSynchMerger::searchDictionaryAfterProcessingRemoteSearchDictionary(*entries, localSearches(), pull,
                                                                              deleteRemotely, deletedLocally, upload,
                                                                              refresh);
        break;
    }
    default: {
        // A body that is not a JSON object becomes an empty map, so the merge still runs, with no
        // remote marks.
        const QVariantMap answer = QJsonDocument::fromJson(body).object().toVariantMap();
        const RZCSynchableMap remote = RZCSynchable::synchablesWithDictionaries(answer);
        QList<RZCSynchablePtr> add, upload;
        QStringList fetch;
        // Local marks come first here, while the favourites and search merges above take the
        // remote side first.
        RZCSynchMerger::mergeReaditemsWithLocalReaditems(localReadMarks(), remote, add, upload, fetch);
        break;
    }
    }
    return 0;
}
