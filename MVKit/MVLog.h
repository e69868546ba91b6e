#pragma once

#include "MVFormat.h"

#include <QString>

// Levelled logging. A message is written when the process-wide log level
// (the setting "logLevel", read once) is not 0 and at least the message's
// level. The arguments are not formatted when the message is not written.

// True when the log level is not 0 and is >= level (signed comparison).
bool ShouldLog(qint64 level);
// Sets the level directly; -1 makes the next test read the setting again.
void MVSetLogLevel(qint64 level);
// true: the level comes from the user defaults; false: from the environment.
void setIsNSApplication(bool flag);

// True when the setting "MVLogMethods" lists "[<className> <method>]"
// (read anew on every call).
bool ShouldLogMethod(const QString& className, const QString& method);
bool ShouldLogMethod(const qv::Object* object, const QString& method);

// Writes one time-stamped line to standard error and flushes it.
void MVLogWrite(const QString& message);

template <typename... A> void MVLogWithLevel(unsigned level, const char* format, const A&... args)
{
    if (ShouldLog(qint64(level)))
        MVLogWrite(mvFormat(format, args...));
}
template <typename... A> void MVLog(const char* format, const A&... args)
{
    MVLogWithLevel(1, format, args...);
}
template <typename... A> void MVLogError(const char* format, const A&... args)
{
    MVLogWithLevel(2, format, args...);
}
template <typename... A> void MVLogCoreData(const char* format, const A&... args)
{
    MVLogWithLevel(3, format, args...);
}
template <typename... A> void MVLogDebug(const char* format, const A&... args)
{
    MVLogWithLevel(4, format, args...);
}

// Logs "[<class> <method>] <message>" when that pair is listed in "MVLogMethods".
template <typename... A>
void MVLogMethodLong(const QString& className, const QString& method, const char* format, const A&... args)
{
    if (ShouldLogMethod(className, method))
        MVLogWrite(mvFormat(QStringLiteral("[%1 %2] %3").arg(className, method, QString::fromUtf8(format)), args...));
}
template <typename... A>
void MVLogMethodLong(const qv::Object* object, const QString& method, const char* format, const A&... args)
{
    if (object)
        MVLogMethodLong(object->className(), method, format, args...);
}
