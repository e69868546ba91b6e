/*
 * Builds what the store depends on before the store itself, and takes it down in the opposite
 * order. Tests then change the store through added or their own calls, and compare its dictionary,
 * read with entry, with the saved file, read with filePath and fileBytes. The two can differ for a
 * while, because saving is delayed.
 */
#pragma once

// A saved-search store in a temporary data folder, its cloud client aimed
// at the fake cloud server, the provider and the analytics sink of the test.
#include "CloudTestSupport.h"

#include <core/items/RZCFavoritesServices.h>
#include <core/searches/RZCSearchRequestManager.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/core/TestFavoritesDoubles.h>

#include <QDir>
#include <QFile>
#include <QLocale>

namespace searchstore {

class SearchStoreTest : public cloudtest::CloudTest
{
protected:
    void SetUp() override
    {
        // Comes first because the server, the cloud client and the home folder used below belong
        // to the base class.
        CloudTest::SetUp();
        // Fixed so that the results do not depend on the locale of the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        provider = std::make_shared<qv::test::TestAppDelegate>(server.baseUrl());
        provider->setSynchronizer(sync);
        installed = std::make_unique<qv::test::ScopedAppDelegate>(provider);
        analytics = std::make_shared<qv::test::TestAnalyticsSink>();
        RZCFavoritesServices::setAnalytics(analytics);
        folder = home.path() + QStringLiteral("/data");
        QDir().mkpath(folder);
        store = makeStore();
    }
    void TearDown() override
    {
        // The store goes while its provider and analytics sink are still in place.
        store.reset();
        installed.reset();
        provider.reset();
        RZCFavoritesServices::setAnalytics(nullptr);
        QLocale::setDefault(QLocale::c());
        CloudTest::TearDown();
    }

    // Depends on nothing but the folder, so a test can make a second store over the same file.
    RZCSearchRequestManagerPtr makeStore() const
    {
        auto made = std::make_shared<RZCSearchRequestManager>();
        made->setDocumentsDirectory(folder);
        return made;
    }
    QString filePath() const { return folder + QStringLiteral("/SavedSearchDict.data"); }
    QByteArray fileBytes() const
    {
        QFile f(filePath());
        // A missing file and an empty one both give an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QVariantMap entry(const QString& uid) const { return store->searchRequestDictionary().value(uid).toMap(); }
    static QDateTime timeOf(const QVariantMap& entry)
    {
        return entry.value(kRZCSynchronizerKeyTimestampDate).toDateTime();
    }
    // A live search with a title, added through the store.
    RZCSearchRequestPtr added(const QString& uid, const QString& title)
    {
        RZCSearchRequestPtr search = store->addSearchRequestWithUID(uid);
        if (search) {
            // The title is set on the object after the store has announced it, and causes no
            // second notice. A refused ID gives null, which is passed on to the caller.
            search->setTitle(title);
            search->setQuery(title.toLower());
        }
        return search;
    }

    std::shared_ptr<qv::test::TestAppDelegate> provider;
    std::unique_ptr<qv::test::ScopedAppDelegate> installed;
    std::shared_ptr<qv::test::TestAnalyticsSink> analytics;
    QString folder;
    RZCSearchRequestManagerPtr store;
};

} // namespace searchstore
