/*
 * Keeps one eBay error as three texts behind a mutex, made from a service record or from given
 * values, and archives it by key. Encoding and decoding share the same keys: a null text is left
 * out on writing and comes back null on reading.
 */
#include "RZCError.h"

#include <platform/KeyedArchiver.h>
#include <xml-services/MVGeneratedObject.h>

namespace {

// These names are part of the archive format: after a change, archives written earlier would
// decode without their values.
const QString kCodeKey = QStringLiteral("code");
const QString kMessageKey = QStringLiteral("message");
const QString kLevelKey = QStringLiteral("level");

// Registered before main, so any archive holding errors can be read.
const bool g_registered = [] {
    qv::KeyedUnarchiver::registerClass(QStringLiteral("RZCError"), &RZCError::initWithCoder);
    return true;
}();

QString textField(const MVGeneratedObject& record, const char* key)
{
    const QVariant v = record.valueForKey(QLatin1String(key));
    // toString() also converts a value held as a number, so a code of 37 comes out as "37".
    return v.isValid() ? v.toString() : QString();
}

} // namespace

RZCError::RZCError(const QString& code, const QString& message, const QString& level)
    : m_code(code), m_message(message), m_level(level)
{
}

RZCErrorPtr RZCError::errorWithEBayError(const MVGeneratedObject& record)
{
    const QString severity = textField(record, "severityCode");
    // Stays null for a severity that matches neither text exactly; the comparison is
    // case-sensitive.
    QString level;
    if (severity == QLatin1String("Error"))
        level = kRZCErrorLevelError;
    else if (severity == QLatin1String("Warning"))
        level = kRZCErrorLevelWarning;
    return std::make_shared<RZCError>(textField(record, "errorCode"), textField(record, "longMessage"),
                                      level);
}

RZCErrorPtr RZCError::errorWithCode(const QString& code, const QString& message, const QString& level)
{
    return std::make_shared<RZCError>(code, message, level);
}

QString RZCError::code() const
{
    std::lock_guard lock(m_mutex);
    return m_code;
}

void RZCError::setCode(const QString& code)
{
    std::lock_guard lock(m_mutex);
    m_code = code;
}

QString RZCError::message() const
{
    std::lock_guard lock(m_mutex);
    return m_message;
}

void RZCError::setMessage(const QString& message)
{
    std::lock_guard lock(m_mutex);
    m_message = message;
}

QString RZCError::level() const
{
    std::lock_guard lock(m_mutex);
    return m_level;
}

void RZCError::setLevel(const QString& level)
{
    std::lock_guard lock(m_mutex);
    m_level = level;
}

QString RZCError::description() const
{
    std::lock_guard lock(m_mutex);
    // The three-argument arg() fills all places in one pass, so a "%1" inside a message is left as
    // it is.
    return QStringLiteral("<RZCError code=%1 level=%2: %3>").arg(m_code, m_level, m_message);
}

void RZCError::encodeWithCoder(qv::Coder& coder) const
{
    // Held for all three texts, so a setter on another thread cannot mix old and new values in one
    // archive.
    std::lock_guard lock(m_mutex);
    // Absent values are left out, as nil objects are.
    auto put = [&](const QString& value, const QString& key) {
        if (!value.isNull())
            coder.encodeObject(value, key);
    };
    put(m_code, kCodeKey);
    put(m_message, kMessageKey);
    put(m_level, kLevelKey);
}

qv::ObjectPtr RZCError::initWithCoder(qv::Coder& coder)
{
    (void)g_registered;
    auto error = std::make_shared<RZCError>();
    auto get = [&](const QString& key) {
        const QVariant v = coder.decodeObjectForKey(key);
        return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
    };
    // Written without the lock, as no other thread can know the new object yet.
    error->m_code = get(kCodeKey);
    error->m_message = get(kMessageKey);
    error->m_level = get(kLevelKey);
    return error;
}
