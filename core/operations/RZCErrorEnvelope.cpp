/*
 * Collects the errors of one operation, either from eBay's records, with ignored warnings left
 * out, or from a single message, and answers questions about their levels and codes. The questions
 * work on a copy of the list that errors() takes under the mutex, so the envelope's lock is not
 * held while an error takes its own. Encoding and description() go through the same getters.
 * Decoding restores source, operation and errors.
 */
#include "RZCErrorEnvelope.h"

#include "MVEbayPreferencesManager.h"

#include <platform/KeyedArchiver.h>
#include <xml-services/MVGeneratedObject.h>

#include <algorithm>

namespace {

const QString kSourceKey = QStringLiteral("source");
const QString kOperationKey = QStringLiteral("operation");
const QString kErrorsKey = QStringLiteral("errors");

// The initialiser does the registration during start-up, so that archives holding envelopes can be
// decoded.
const bool g_registered = [] {
    qv::KeyedUnarchiver::registerClass(QStringLiteral("RZCErrorEnvelope"), &RZCErrorEnvelope::initWithCoder);
    return true;
}();

} // namespace

RZCErrorEnvelope::RZCErrorEnvelope(const QString& source, const QString& operation)
    : m_source(source), m_operation(operation)
{
}

RZCErrorEnvelopePtr RZCErrorEnvelope::errorEnvelopeWithEBayErrors(const MVArrayPtr& errors,
                                                                  const QString& operation,
                                                                  const QString& eBayMessage)
{
    auto envelope = std::make_shared<RZCErrorEnvelope>(kRZCErrorSourceEBay, operation);
    // Set before the early return, so an answer without error records still keeps its message.
    envelope->m_eBayMessage = eBayMessage;
    if (!errors)
        return envelope;
    for (qsizetype i = 0; i < errors->count(); ++i) {
        const MVGeneratedObjectPtr record = errors->objectAt(i);
        if (!record)
            continue;
        // The severity is tested first, so the ignore list is asked only about warnings: an
        // "Error" whose code is on the list is still kept.
        const bool ignoredWarning =
            record->valueForKey(QStringLiteral("severityCode")).toString() == QLatin1String("Warning") &&
            MVEbayPreferencesManager::warningCodeIsOnIgnoreList(
                record->valueForKey(QStringLiteral("errorCode")).toString());
        if (!ignoredWarning)
            envelope->m_errors.append(RZCError::errorWithEBayError(*record));
    }
    return envelope;
}

RZCErrorEnvelopePtr RZCErrorEnvelope::errorEnvelopeWithMessage(const QString& message, const QString& source,
                                                               const QString& operation)
{
    auto envelope = std::make_shared<RZCErrorEnvelope>(source, operation);
    envelope->m_errors.append(RZCError::errorWithCode(QString(), message, kRZCErrorLevelError));
    return envelope;
}

QString RZCErrorEnvelope::source() const
{
    std::lock_guard lock(m_mutex);
    return m_source;
}

void RZCErrorEnvelope::setSource(const QString& source)
{
    std::lock_guard lock(m_mutex);
    m_source = source;
}

QString RZCErrorEnvelope::operation() const
{
    std::lock_guard lock(m_mutex);
    return m_operation;
}

void RZCErrorEnvelope::setOperation(const QString& operation)
{
    std::lock_guard lock(m_mutex);
    m_operation = operation;
}

QList<RZCErrorPtr> RZCErrorEnvelope::errors() const
{
    std::lock_guard lock(m_mutex);
    // The list is copied but its pointers are shared: changing an error through the copy changes
    // it for the envelope too.
    return m_errors;
}

void RZCErrorEnvelope::setErrors(const QList<RZCErrorPtr>& errors)
{
    std::lock_guard lock(m_mutex);
    m_errors = errors;
}

QString RZCErrorEnvelope::eBayMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_eBayMessage;
}

void RZCErrorEnvelope::setEBayMessage(const QString& message)
{
    std::lock_guard lock(m_mutex);
    m_eBayMessage = message;
}

RZCErrorPtr RZCErrorEnvelope::firstError() const
{
    for (const RZCErrorPtr& e : errors())
        if (e && e->level() == kRZCErrorLevelError)
            return e;
    return nullptr;
}

bool RZCErrorEnvelope::hasError() const
{
    return firstError() != nullptr;
}

bool RZCErrorEnvelope::hasErrorWithCode(const QString& code) const
{
    // One copy is kept because begin() and end() must come from the same list; two calls of
    // errors() would return two separate ones.
    const auto list = errors();
    return std::any_of(list.begin(), list.end(),
                       [&](const RZCErrorPtr& e) { return e && e->code() == code; });
}

// Stricter than hasError(): one error plus one warning gives false here and true there. A null
// entry also gives false.
bool RZCErrorEnvelope::isError() const
{
    const auto list = errors();
    return std::all_of(list.begin(), list.end(),
                       [](const RZCErrorPtr& e) { return e && e->level() == kRZCErrorLevelError; });
}

bool RZCErrorEnvelope::representsEBayMessage() const
{
    // The size is tested first, so first() is not called on an empty list.
    const auto list = errors();
    return list.size() == 1 && list.first() && list.first()->code() == QLatin1String("1") &&
           list.first()->level() == kRZCErrorLevelWarning && !eBayMessage().isEmpty();
}

bool RZCErrorEnvelope::containsWarning() const
{
    const auto list = errors();
    return std::any_of(list.begin(), list.end(),
                       [](const RZCErrorPtr& e) { return e && e->level() == kRZCErrorLevelWarning; });
}

// An error without a level makes both this and isError() false; an empty list makes both true.
bool RZCErrorEnvelope::containsOnlyWarnings() const
{
    const auto list = errors();
    return std::all_of(list.begin(), list.end(),
                       [](const RZCErrorPtr& e) { return e && e->level() == kRZCErrorLevelWarning; });
}

QString RZCErrorEnvelope::description() const
{
    QStringList parts;
    for (const RZCErrorPtr& e : errors())
        parts << (e ? e->description() : QStringLiteral("(null)"));
    // source() and operation() lock the mutex themselves, so it must not be held here: a
    // std::mutex may not be locked twice by one thread.
    return QStringLiteral("<RZCErrorEnvelope source=%1 operation=%2 errors=[%3]>")
        .arg(source(), operation(), parts.join(QStringLiteral(", ")));
}

void RZCErrorEnvelope::encodeWithCoder(qv::Coder& coder) const
{
    QVariantList list;
    for (const RZCErrorPtr& e : errors())
        list.append(qv::objectVariant(e));
    // Local copies, so the null test and the encoded value agree even if a setter runs in between.
    const QString s = source();
    const QString o = operation();
    if (!s.isNull())
        coder.encodeObject(s, kSourceKey);
    if (!o.isNull())
        coder.encodeObject(o, kOperationKey);
    // Written even when the list is empty, unlike a null source or operation, which is left out.
    coder.encodeObject(list, kErrorsKey);
}

qv::ObjectPtr RZCErrorEnvelope::initWithCoder(qv::Coder& coder)
{
    (void)g_registered;
    auto envelope = std::make_shared<RZCErrorEnvelope>();
    const QVariant s = coder.decodeObjectForKey(kSourceKey);
    const QVariant o = coder.decodeObjectForKey(kOperationKey);
    // A missing or wrongly typed entry leaves the text null.
    if (s.metaType().id() == QMetaType::QString)
        envelope->m_source = s.toString();
    if (o.metaType().id() == QMetaType::QString)
        envelope->m_operation = o.toString();
    // Entries that are not errors (a damaged or foreign archive) are skipped.
    for (const QVariant& v : coder.decodeObjectForKey(kErrorsKey).toList())
        if (auto e = qv::objectCast<RZCError>(v))
            envelope->m_errors.append(e);
    // The eBay message is still null here, so representsEBayMessage() gives false until
    // setEBayMessage() supplies one.
    return envelope;
}
