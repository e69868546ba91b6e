#pragma once

#include <testing/ProcessState.h>

#include <QString>
#include <gtest/gtest.h>

namespace qv::test {

// A desktop calendar of the test process's own: Evolution Data Server's
// source registry and calendar factory on the process's PrivateSessionBus,
// keeping their calendars in a temporary folder. Started once per process
// on first use and left running until the process ends (the daemons die
// with it), so calendars made by one test are seen by the next: tests look
// for their own events.
class DesktopCalendarSession
{
public:
    // True when both daemons answer; otherwise reason says why not.
    static bool start(QString* reason);
};

} // namespace qv::test

// Skips the test, with the reason, where no desktop calendar can be started
// (fails it under CI, where the install step put the daemons in place).
#define QV_REQUIRE_DESKTOP_CALENDAR()                                                                        \
    do {                                                                                                     \
        QString qvCalendarReason;                                                                            \
        if (!::qv::test::DesktopCalendarSession::start(&qvCalendarReason))                                   \
            QV_DAEMON_UNAVAILABLE("No desktop calendar for this test: " + qvCalendarReason.toStdString());   \
    } while (0)
