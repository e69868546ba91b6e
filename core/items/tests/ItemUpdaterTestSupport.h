/*
 * Turns short XML fragments into eBay record objects and supplies the fixture for tests that run
 * the item updaters on them. The three helpers put a fragment into the element and namespace its
 * reader needs, parse it, and record a test failure if no record comes out. The fixture holds the
 * service doubles and translations as members, so they are in place before its set-up runs. It
 * empties the process-wide item storage before and after each test, so no test sees another's
 * items.
 */
#pragma once

#include "ItemTestSupport.h"

#include <MVKit/MVLog.h>
#include <core/items/RZCItemStorage.h>
#include <testing/LogCapture.h>
#include <testing/core/TestItemUpdaterServices.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Finding.h>
#include <xml-services/schema/Shopping.h>

#include <gtest/gtest.h>

namespace qv::test {

// Records from small hand-written answers: the body of one listing (the
// elements inside <Item> or <item>) read as the service's reader reads it.
inline std::shared_ptr<EBayItemType> tradingItem(const QString& body)
{
    const QString xml = QStringLiteral("<GetItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                                       "<Ack>Success</Ack><Item>%1</Item></GetItemResponse>")
                            .arg(body);
    const auto response = EBayGetItemResponseType::requestWithXMLData(xml.toUtf8());
    // EXPECT is used because ASSERT cannot leave a function that returns a value. The test runs on
    // after a failure, so the return below guards against a null response and a caller can receive
    // null.
    EXPECT_TRUE(response && response->item()) << "not read: " << body.toStdString();
    return response ? response->item() : nullptr;
}

inline std::shared_ptr<ESSimpleItemType> shoppingItem(const QString& body)
{
    const QString xml = QStringLiteral("<GetSingleItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">"
                                       "<Ack>Success</Ack><Item>%1</Item></GetSingleItemResponse>")
                            .arg(body);
    const auto response = ESGetSingleItemResponseType::requestWithXMLData(xml.toUtf8());
    EXPECT_TRUE(response && response->item()) << "not read: " << body.toStdString();
    return response ? response->item() : nullptr;
}

inline std::shared_ptr<EFSearchItem> searchItem(const QString& body)
{
    const QString xml =
        QStringLiteral("<item xmlns=\"http://www.ebay.com/marketplace/search/v1/services\">%1</item>").arg(body);
    // This reader starts at the bare item element, with no response around it, so there is only
    // one pointer to check.
    const auto record = EFSearchItem::requestWithXMLData(xml.toUtf8());
    EXPECT_TRUE(record) << "not read: " << body.toStdString();
    return record;
}

// Item tests with the updaters' pictures, affiliate links and sites table
// doubles, the "Hidden" and return-policy translations, and an empty
// shared store.
class UpdaterTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        // The base set-up comes first and the base tear-down last, so the store is emptied while
        // the item fixture is in place.
        clearSharedStore();
    }
    void TearDown() override
    {
        clearSharedStore();
        MVSetLogLevel(-1);
        ItemTest::TearDown();
    }

    static void clearSharedStore()
    {
        const RZCItemStoragePtr store = RZCItemStorage::sharedRZCItemStorage();
        store->setItems({});
        store->setItemStageMapping({});
    }

    QStringList pictureURLs(const RZCItem& item) const { return updaterServices.pictures->urls(item); }

    template <typename F> static std::string logOf(F&& fn) { return qv::test::loggedBy(fn, 1); }

    // As members, the doubles and the translations outlive TearDown, so clearing the store there
    // still runs with them installed.
    ScopedItemUpdaterServices updaterServices;
    ScopedTranslation translation{{{"Hidden", "(hidden)"},
                                   {"Returns Accepted", "Returns accepted"},
                                   {"Returns Not Accepted", "No returns"}}};
};

} // namespace qv::test
