#pragma once

#include "RZCError.h"

#include <platform/Coder.h>
#include <platform/Object.h>

#include <QList>
#include <QString>
#include <memory>
#include <mutex>

class MVArray;
using MVArrayPtr = std::shared_ptr<MVArray>;

inline const QString kRZCErrorSourceEBay = QStringLiteral("eBay");
inline const QString kRZCErrorSourceSystem = QStringLiteral("System");

class RZCErrorEnvelope;
using RZCErrorEnvelopePtr = std::shared_ptr<RZCErrorEnvelope>;

// All errors of one operation: who reported them ("eBay" for the service
// and for answers that are not XML, "System" for transport failures), the
// operation's name, the errors in the service's order, and the Trading
// answer's "Message". An envelope counts as having an error only when one of
// its errors has the level "error".
//
// Made on an operation's thread and read on the main thread once the
// operation ended; every property may be read from any thread. Archived as
// class "RZCErrorEnvelope" with "source", "operation" and "errors" (the
// service message is not archived).
class RZCErrorEnvelope : public qv::Object, public qv::Coding
{
public:
    RZCErrorEnvelope() = default;
    RZCErrorEnvelope(const QString& source, const QString& operation);

    // Source "eBay". Warnings (severity exactly "Warning") whose code is on
    // the user's ignore list are dropped; every other record becomes an
    // RZCError. The items of errors are Trading or Shopping error records
    // (null: none). Reads the settings, so it may run on any thread.
    static RZCErrorEnvelopePtr errorEnvelopeWithEBayErrors(const MVArrayPtr& errors, const QString& operation,
                                                           const QString& eBayMessage);
    // One error of our own: no code, the message, level "error".
    static RZCErrorEnvelopePtr errorEnvelopeWithMessage(const QString& message, const QString& source,
                                                        const QString& operation);

    QString source() const;
    void setSource(const QString& source);
    QString operation() const;
    void setOperation(const QString& operation);
    QList<RZCErrorPtr> errors() const;
    void setErrors(const QList<RZCErrorPtr>& errors);
    QString eBayMessage() const;
    void setEBayMessage(const QString& message);

    // The first error of level "error"; null when there is none.
    RZCErrorPtr firstError() const;
    // firstError() is not null. Warnings alone give false.
    bool hasError() const;
    bool hasErrorWithCode(const QString& code) const;
    // Every error has the level "error" (true for none).
    bool isError() const;
    // One warning of code "1" and a service message.
    bool representsEBayMessage() const;
    bool containsWarning() const;
    // Every error has the level "warning" (true for none).
    bool containsOnlyWarnings() const;

    QString className() const override { return QStringLiteral("RZCErrorEnvelope"); }
    QString description() const override;
    void encodeWithCoder(qv::Coder& coder) const override;
    static qv::ObjectPtr initWithCoder(qv::Coder& coder);

private:
    mutable std::mutex m_mutex;
    QString m_source;
    QString m_operation;
    QList<RZCErrorPtr> m_errors;
    QString m_eBayMessage;
};
