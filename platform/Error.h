#pragma once

#include <QString>
#include <QVariantMap>
#include <QMetaType>

namespace qv {

// The one error value of the code base: a domain, a signed code and a user
// info dictionary holding at least the localized description.
class Error
{
public:
    static inline const QString LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
    static inline const QString LocalizedRecoverySuggestionKey =
        QStringLiteral("NSLocalizedRecoverySuggestion");
    static inline const QString UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");

    Error() = default;
    Error(QString domain, qint64 code, QVariantMap userInfo = {})
        : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo)), m_valid(true)
    {
    }
    static Error withDescription(const QString& domain, qint64 code, const QString& description)
    {
        return Error(domain, code, {{LocalizedDescriptionKey, description}});
    }

    // A default-constructed error means "no error".
    bool isValid() const { return m_valid; }
    explicit operator bool() const { return m_valid; }

    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    QString localizedDescription() const;
    QString localizedRecoverySuggestion() const { return m_userInfo.value(LocalizedRecoverySuggestionKey).toString(); }
    QString description() const;

    bool operator==(const Error& o) const
    {
        return m_valid == o.m_valid && m_domain == o.m_domain && m_code == o.m_code && m_userInfo == o.m_userInfo;
    }

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
    bool m_valid = false;
};

// Fills an optional out-parameter.
inline void setError(Error* out, const Error& e)
{
    if (out)
        *out = e;
}

} // namespace qv

Q_DECLARE_METATYPE(qv::Error)
