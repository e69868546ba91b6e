#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <gtest/gtest.h>
#include <testing/ProcessState.h>

#include <functional>
#include <mutex>

class QProcess;

namespace qv::test {

// What a test process starts once, on first use, and keeps until it ends
// (a daemon of its own): whether it runs, why not, and its address.
class StartedOnce
{
public:
    // Runs starter the first time only; it sets the address or the reason.
    bool start(const std::function<bool(QString* reason, QString* address)>& starter, QString* reason);
    QString address() const;

private:
    mutable std::mutex m_mutex;
    bool m_tried = false;
    bool m_running = false;
    QString m_reason;
    QString m_address;
};

// A child process kept for the life of the test process, which ends with it
// however the test process ends.
QProcess* lifelongChildProcess();

// A D-Bus session bus of the test's own (its own configuration and address,
// no service activation, every name may be owned), started once per process
// on first use and left running until the process ends. The process's
// session-bus connection is made once, on first use, so the bus must stay
// the same for the life of the process: DBUS_SESSION_BUS_ADDRESS names it
// from start() on.
class PrivateSessionBus
{
public:
    // True when the bus runs; otherwise reason says why it could not start.
    static bool start(QString* reason);
    // The bus address; empty before start() succeeded.
    static QString address();
};

// Every signal of one interface and member seen on the private bus, on a
// connection of its own, in the order the bus delivered them.
class BusSignalRecorder : public QObject
{
    Q_OBJECT
public:
    BusSignalRecorder(const QString& interface, const QString& member);
    ~BusSignalRecorder() override;
    bool isListening() const { return m_listening; }
    QList<QDBusMessage> signalsSoFar() const;

    // Sends a marker signal on the process's session-bus connection and runs
    // the event loop until it came back: everything that connection sent
    // before has then arrived too (a bus keeps one sender's order).
    bool sync();

private Q_SLOTS:
    void record(const QDBusMessage& message);
    void marker(const QDBusMessage& message);

private:
    QString m_name;
    QDBusConnection m_connection;
    QString m_interface;
    QString m_member;
    bool m_listening = false;
    mutable std::mutex m_mutex;
    QList<QDBusMessage> m_signals;
    int m_markersSent = 0;
    int m_markersSeen = 0;
};

} // namespace qv::test

// Skips the test (fails it where CI is set), with the reason, where no
// session bus can be started.
#define QV_REQUIRE_PRIVATE_SESSION_BUS()                                                                     \
    do {                                                                                                     \
        QString qvSessionBusReason;                                                                          \
        if (!::qv::test::PrivateSessionBus::start(&qvSessionBusReason))                                      \
            QV_DAEMON_UNAVAILABLE("No session bus for this test: " + qvSessionBusReason.toStdString());     \
    } while (0)
