#pragma once

#include <platform/Coder.h>
#include <platform/Object.h>

#include <QString>
#include <memory>
#include <mutex>

class MVGeneratedObject;

inline const QString kRZCErrorLevelError = QStringLiteral("error");
inline const QString kRZCErrorLevelWarning = QStringLiteral("warning");

class RZCError;
using RZCErrorPtr = std::shared_ptr<RZCError>;

// One eBay error as the application keeps it: the service's code (or
// "internal" for our own checks), its long message and its level ("error",
// "warning", or none for another severity). Every property may be read and
// set from any thread. Archived as class "RZCError" with the keys "code",
// "message" and "level".
class RZCError : public qv::Object, public qv::Coding
{
public:
    RZCError() = default;
    RZCError(const QString& code, const QString& message, const QString& level);

    // From a Trading or Shopping error record: its "SeverityCode" ("Error"
    // gives "error", "Warning" gives "warning", anything else no level),
    // "ErrorCode" and "LongMessage", taken as they are.
    static RZCErrorPtr errorWithEBayError(const MVGeneratedObject& record);
    static RZCErrorPtr errorWithCode(const QString& code, const QString& message, const QString& level);

    QString code() const;
    void setCode(const QString& code);
    QString message() const;
    void setMessage(const QString& message);
    QString level() const;
    void setLevel(const QString& level);

    QString className() const override { return QStringLiteral("RZCError"); }
    QString description() const override;
    void encodeWithCoder(qv::Coder& coder) const override;
    // Decodes the three keys; absent keys stay empty.
    static qv::ObjectPtr initWithCoder(qv::Coder& coder);

private:
    mutable std::mutex m_mutex;
    QString m_code;
    QString m_message;
    QString m_level;
};
