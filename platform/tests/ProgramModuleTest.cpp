// Loading the program's modules: a module that is missing, or lacks the
// entry asked for, says why instead of crashing the caller.
#include <platform/ProgramModule.h>

#include <gtest/gtest.h>

TEST(ProgramModuleTest, AMissingModuleOrEntryIsNullWithTheReason)
{
    QString why;
    EXPECT_EQ(qv::ProgramModule::resolve("quorvane-no-such-module.so", "entry", &why), nullptr);
    EXPECT_TRUE(why.contains(QStringLiteral("quorvane-no-such-module.so"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("lib/quorvane"))) << "where it was looked for: " << why.toStdString();
    EXPECT_FALSE(qv::ProgramModule::isLoaded("quorvane-no-such-module.so"));

    // The calendar module of the build is there; an entry it lacks is not.
    why.clear();
    EXPECT_EQ(qv::ProgramModule::resolve("quorvane-calendar-eds.so", "quorvaneNoSuchEntry", &why), nullptr);
    EXPECT_TRUE(why.contains(QStringLiteral("quorvaneNoSuchEntry"))) << why.toStdString();
    EXPECT_TRUE(qv::ProgramModule::isLoaded("quorvane-calendar-eds.so"));
    EXPECT_NE(qv::ProgramModule::resolve("quorvane-calendar-eds.so", "quorvaneOpenEdsCalendarStore"), nullptr);
}
