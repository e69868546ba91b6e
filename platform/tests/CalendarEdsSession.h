#pragma once

#include <QProcess>
#include <QString>
#include <memory>
#include <vector>

namespace qv::test {

// A private Evolution Data Server for one test: the source registry and the
// calendar factory on the process's private session bus (PrivateSessionBus,
// which lives as long as the process), storing everything in the test's
// temporary home (construct it after the TempHome). The daemons are ended
// when it is destroyed.
class CalendarEdsSession
{
public:
    CalendarEdsSession();
    ~CalendarEdsSession();
    CalendarEdsSession(const CalendarEdsSession&) = delete;
    CalendarEdsSession& operator=(const CalendarEdsSession&) = delete;

    // Did the bus, the registry and the factory come up? If not, why not.
    bool isRunning() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString busAddress() const { return m_address; }

private:
    bool startDaemon(const QString& program, const char* busName);
    void stop();

    std::vector<std::unique_ptr<QProcess>> m_processes; // registry first
    QString m_address;
    QString m_error;
    void* m_connection = nullptr; // this process's session-bus connection, kept open
};

} // namespace qv::test
