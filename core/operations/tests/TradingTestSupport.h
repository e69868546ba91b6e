#pragma once

// The fixture of the Trading call tests: a manager of their own on the
// fake Trading service, the item updater's doubles, an empty shared item
// store, a standing clock and an alert runner that records the panels.

#include <core/items/RZCItemStorage.h>
#include <core/operations/RZCAccount.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>

#include <MVKit/MVAlertPanel.h>
#include <testing/TestClock.h>
#include <testing/core/FakeTradingCalls.h>
#include <testing/core/OperationManagerDoubles.h>
#include <testing/core/TestItemUpdaterServices.h>
#include <trading-records/schema/EBayRecords.h>

namespace qv::test {

// A request body as one line: the writer's line breaks dropped, and the
// blank it leaves before ">" of an element without attributes.
inline QByteArray flat(QByteArray body)
{
    return body.replace("\n", "").replace(" >", ">");
}

class TradingTest : public OperationManagerTest
{
protected:
    void SetUp() override
    {
        OperationManagerTest::SetUp();
        clearSharedStore();
        m_previousRunner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) {
            alerts.append(content);
            return MVAlertFirstButtonReturn;
        });
    }
    void TearDown() override
    {
        OperationManagerTest::TearDown();
        MVSetAlertPanelRunner(m_previousRunner);
        clearSharedStore();
    }

    static void clearSharedStore()
    {
        const RZCItemStoragePtr store = RZCItemStorage::sharedRZCItemStorage();
        store->setItems({});
        store->setItemStageMapping({});
    }

    // Adds the account with its record; the first added is the default.
    RZCAccountPtr addAccount(TestAccount account)
    {
        account.account = std::make_shared<RZCAccount>(account.accountID, QString());
        account.account->setEbayUserID(account.ebayUserID);
        if (!account.accessToken.isEmpty())
            account.account->setAccessToken(account.accessToken);
        else
            account.account->setToken(account.token);
        provider->addAccount(account);
        return account.account;
    }

    TestClock clock;
    ScopedItemUpdaterServices updaterServices;
    FakeTradingCalls trading{server};
    QList<MVAlertPanelContent> alerts;

private:
    MVAlertPanelRunner m_previousRunner;
};

} // namespace qv::test
