// The Evolution Data Server backend on its own: when it is chosen, and the
// calendars a fresh registry brings.

#include "CalendarEdsSession.h"

#include <platform/eds/CalendarEdsStore.h>
#include <platform/CalendarFolderStore.h>
#include <testing/ProcessState.h>
#include <testing/TempHome.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class CalendarEdsStoreTest : public ::testing::Test
{
protected:
    // The session's constructor reports a failed start through error(), so this is asked before a
    // test body talks to the registry.
    void SetUp() override
    {
        if (!session.isRunning())
            QV_DAEMON_UNAVAILABLE("Evolution Data Server cannot start here: " + session.error().toStdString());
    }

    // Declared before the session on purpose: the daemons store into this home, and members are
    // destroyed in reverse order, so the home outlives them.
    TempHome home;
    CalendarEdsSession session;
};

TEST_F(CalendarEdsStoreTest, RunningRegistryIsChosen)
{
    EXPECT_TRUE(CalendarEdsStore::isRegistryRunning());
    const auto store = CalendarStore::create();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->backendName(), QStringLiteral("eds"));
    EXPECT_TRUE(store->isAccessGranted());
    // Through the calendar module of the build, loaded for it.
    QFile maps(QStringLiteral("/proc/self/maps"));
    // Linux lists here the files mapped into the process, so the module's path shows up once
    // create() has loaded it.
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("/lib/quorvane/quorvane-calendar-eds.so"));

    // A factory a test installs wins.
    CalendarStore::setFactory([this] { return std::make_shared<CalendarFolderStore>(home.path() + "/cals"); });
    EXPECT_EQ(CalendarStore::create()->backendName(), QStringLiteral("folder"));
    // An empty function takes the factory away, so create() chooses by the registry again and no
    // later test meets a lambda holding this fixture.
    CalendarStore::setFactory({});
    EXPECT_EQ(CalendarStore::create()->backendName(), QStringLiteral("eds"));
}

TEST_F(CalendarEdsStoreTest, RegistryCalendarsHaveTheirTypesAndNewOnesGoOnThisComputer)
{
    auto store = CalendarStore::openDesktopStore(nullptr);
    ASSERT_TRUE(store);
    const QList<Calendar> calendars = store->calendars();
    auto find = [&](CalendarType type) -> std::optional<Calendar> {
        for (const Calendar& c : calendars)
            if (c.type == type)
                return c;
        return std::nullopt;
    };
    const auto personal = find(CalendarType::Local);
    ASSERT_TRUE(personal) << "no calendar on this computer";
    EXPECT_TRUE(personal->allowsContentModifications);
    EXPECT_EQ(personal->source.type, CalendarSourceType::Local);
    // A registry without a birthday calendar passes too; if there is one, it must be read-only.
    if (const auto birthdays = find(CalendarType::Birthday)) {
        EXPECT_FALSE(birthdays->allowsContentModifications);
        EXPECT_EQ(birthdays->source.type, CalendarSourceType::Birthdays);
    }

    const QList<CalendarSource> sources = store->sources();
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].type, CalendarSourceType::Local);
    // The one source offered is the one the personal calendar belongs to, so new calendars land
    // beside it.
    EXPECT_EQ(sources[0].identifier, personal->source.identifier);

    // Nowhere else.
    Calendar c;
    c.title = QStringLiteral("Quorvane");
    // An account that sources() does not offer. The title is fine, so the refusal can only concern
    // the source.
    c.source = {QStringLiteral("some-account"), QStringLiteral("Work"), CalendarSourceType::CalDAV};
    Error error;
    EXPECT_FALSE(store->saveCalendar(c, true, &error));
    EXPECT_EQ(error.code(), CalendarSourceNotUsable);
}

// Without a registry on the bus the folder is used.
TEST(CalendarStoreChoiceTest, WithoutRegistryTheFolderIsUsed)
{
    TempHome home;
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // A socket path inside the fresh home where nothing listens: connecting fails though the
    // private bus of other tests may still be running. The variable belongs to the whole process,
    // hence the saved value put back at the end.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toUtf8());
    EXPECT_FALSE(CalendarEdsStore::isRegistryRunning());
    const auto store = CalendarStore::create();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->backendName(), QStringLiteral("folder"));
    EXPECT_EQ(std::static_pointer_cast<CalendarFolderStore>(store)->folder(), CalendarFolderStore::defaultFolder());
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

} // namespace
