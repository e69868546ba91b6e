#pragma once

// The calendar tests' set-up: the core's test provider, a clock that stands
// still, an in-memory calendar store that every new calendar manager gets,
// the favourites double, and alert panels answered from a script.

#include <MVKit/MVAlertPanel.h>
#include <core/items/RZCCalendarFavorites.h>
#include <core/operations/RZCPreferencesManager.h>
#include <testing/TestClock.h>
#include <testing/core/TestAppDelegate.h>
#include <testing/core/TestCalendar.h>

#include <QCoreApplication>
#include <QList>
#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace qv::test {

class CalendarFixture : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        store = std::make_shared<TestCalendarStore>();
        qv::CalendarStore::setFactory([this] { return store; });
        favorites = TestCalendarFavorites::install();
        m_previousRunner = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) {
            alerts.append(content);
            return answers.isEmpty() ? MVAlertFirstButtonReturn : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        MVSetAlertPanelRunner(m_previousRunner);
        RZCCalendarServices::setFavorites({});
        qv::CalendarStore::setFactory({});
        CoreTest::TearDown();
    }

    std::shared_ptr<RZCPreferencesManager> prefs() const { return RZCPreferencesManager::sharedInstance(); }
    // Lets queued work run (preference changes are acted on in a later pass).
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // The headlines of the alerts shown so far.
    QStringList alertTitles() const
    {
        QStringList r;
        for (const MVAlertPanelContent& c : alerts)
            r.append(c.messageText);
        return r;
    }

    TestClock clock;
    std::shared_ptr<TestCalendarStore> store;
    std::shared_ptr<TestCalendarFavorites> favorites;
    QList<MVAlertPanelContent> alerts;
    // The answers the next alerts get, in order (none left: the first button).
    QList<qint64> answers;

private:
    MVAlertPanelRunner m_previousRunner;
};

} // namespace qv::test
