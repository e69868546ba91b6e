#pragma once

#include <QString>
#include <gtest/gtest.h>
#include <testing/ProcessState.h>

namespace qv::test {

// A desktop keychain of the test's own: gnome-keyring-daemon on the
// process's PrivateSessionBus, with an unlocked keyring in a temporary
// folder. Started once per process on first use and left running until the
// process ends (the daemon dies with it).
class SecretServiceSession
{
public:
    // True when the session runs; otherwise reason says why it could not start.
    static bool start(QString* reason);
    // The bus address; empty before start() succeeded.
    static QString busAddress();
};

} // namespace qv::test

// Skips the test (fails it where CI is set), with the reason, where no
// keychain daemon can be started.
#define QV_REQUIRE_SECRET_SERVICE()                                                                          \
    do {                                                                                                     \
        QString qvSecretServiceReason;                                                                       \
        if (!::qv::test::SecretServiceSession::start(&qvSecretServiceReason))                                \
            QV_DAEMON_UNAVAILABLE("No Secret Service for this test: " + qvSecretServiceReason.toStdString()); \
    } while (0)
