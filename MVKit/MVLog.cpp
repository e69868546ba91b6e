/*
 * Decides whether messages are logged and writes them to standard error. The level is cached in an
 * atomic after its first reading, while the method list is looked up on each call.
 */
#include "MVLog.h"

#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

// -1 means not read yet.
std::atomic<qint64> g_logLevel{-1};
std::atomic<bool> g_isApplication{true};

qint64 readLevel()
{
    if (g_isApplication.load())
        return qv::UserDefaults::standard().integerForKey(QStringLiteral("logLevel"));
    // A variable that is unset or not a number gives 0, which turns levelled logging off.
    bool ok = false;
    const qint64 v = qEnvironmentVariable("logLevel").trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

} // namespace

bool ShouldLog(qint64 level)
{
    qint64 current = g_logLevel.load(std::memory_order_relaxed);
    // Threads that arrive together may each read the setting, which needs no lock.
    if (current == -1) {
        current = readLevel();
        g_logLevel.store(current, std::memory_order_relaxed);
    }
    // With level 2, messages of levels 1 and 2 pass and level 3 does not.
    return current != 0 && current >= level;
}

void MVSetLogLevel(qint64 level)
{
    g_logLevel.store(level);
}

// Does not clear a cached level, so call it before the first ShouldLog or follow it with
// MVSetLogLevel(-1).
void setIsNSApplication(bool flag)
{
    g_isApplication.store(flag);
}

bool ShouldLogMethod(const QString& className, const QString& method)
{
    const QString wanted = QStringLiteral("[%1 %2]").arg(className, method);
    const QVariantList listed = qv::UserDefaults::standard().arrayForKey(QStringLiteral("MVLogMethods"));
    for (const QVariant& v : listed) {
        if (v.toString() == wanted)
            return true;
    }
    return false;
}

bool ShouldLogMethod(const qv::Object* object, const QString& method)
{
    return object && ShouldLogMethod(object->className(), method);
}

void MVLogWrite(const QString& message)
{
    const QString app = QCoreApplication::instance() ? QCoreApplication::applicationName() : QStringLiteral("Quorvane");
    // The message is inserted last, so a "%1" inside it is not taken for a placeholder.
    const QByteArray line = QStringLiteral("%1 %2[%3:%4] %5\n")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                     app)
                                .arg(qint64(getpid()))
                                .arg(quintptr(QThread::currentThreadId()), 0, 16)
                                .arg(message)
                                .toUtf8();
    // One call for the whole line keeps lines from different threads apart.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
