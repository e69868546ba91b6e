#pragma once

#include "Logger.h"

#include <QMap>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace qv::rest {

// The setting that names eBay's production API host of the seller REST
// clients (no scheme, no path).
inline const QString SellerAPIHostDefaultsKey = QStringLiteral("eBaySellerAPIHost");
inline const QString DefaultSellerAPIHost = QStringLiteral("api.ebay.com");

// What a client reads of its configuration (ERACConfiguration and its twins).
// A client reads host, verifySSL and sslCaCert once, when it is made;
// authSettings (so the token) on every call; tempFolderPath when a file
// answer is saved; the operation classes read defaultHeaders on every call.
template <class P> class Configuration
{
public:
    virtual ~Configuration() = default;

    virtual std::shared_ptr<Logger<P>> logger() const = 0;
    virtual QString host() const = 0;
    virtual QMap<QString, QString> apiKey() const = 0;
    virtual QMap<QString, QString> apiKeyPrefix() const = 0;
    virtual QString username() const = 0;
    virtual QString password() const = 0;
    virtual QString accessToken() const = 0;
    virtual std::optional<QString> tempFolderPath() const = 0;
    virtual bool debug() const = 0;
    virtual bool verifySSL() const = 0;
    virtual std::optional<QString> sslCaCert() const = 0;
    // Auth setting name -> {"type", "in", "key", "value"}.
    virtual QMap<QString, QVariantMap> authSettings() const = 0;
    virtual QMap<QString, QString> defaultHeaders() const = 0;
};

// HTTP Basic authorisation values (ERACBasicAuthTokenProvider).
template <class P> class BasicAuthTokenProvider
{
public:
    // "Basic " + Base64 of "user:password"; empty text when both are empty.
    static QString createBasicAuthTokenWithUsername(const QString& username, const QString& password);
};

// The configuration a client is made with (ERACDefaultConfiguration): a bag
// of plain values, set up before use and changed from one thread only; it
// takes no lock. The host is "https://" + the setting "eBaySellerAPIHost"
// (default "api.ebay.com") + the prefix's base path.
template <class P> class DefaultConfiguration : public Configuration<P>
{
public:
    DefaultConfiguration();

    // The one shared configuration: of the shared client, and the one whose
    // serialization time zone dates are written in.
    static std::shared_ptr<DefaultConfiguration> sharedConfig();

    // "Bearer <token>", or empty text without a token.
    QString getAccessToken() const;
    QString getBasicAuthToken() const;
    // "<prefix> <key>", the bare key without a prefix, empty text without a key.
    QString getApiKeyWithPrefix(const QString& identifier) const;
    // An absent key (prefix, header value) removes the entry.
    void setApiKey(const std::optional<QString>& key, const QString& identifier);
    void removeApiKey(const QString& identifier);
    void setApiKeyPrefix(const std::optional<QString>& prefix, const QString& identifier);
    void removeApiKeyPrefix(const QString& identifier);
    void setDefaultHeaderValue(const std::optional<QString>& value, const QString& key);
    void removeDefaultHeaderForKey(const QString& key);
    std::optional<QString> defaultHeaderForKey(const QString& key) const;

    // Configuration
    std::shared_ptr<Logger<P>> logger() const override { return m_logger; }
    QString host() const override { return m_host; }
    QMap<QString, QString> apiKey() const override { return m_mutableApiKey; }
    QMap<QString, QString> apiKeyPrefix() const override { return m_mutableApiKeyPrefix; }
    QString username() const override { return m_username; }
    QString password() const override { return m_password; }
    QString accessToken() const override { return m_accessToken; }
    std::optional<QString> tempFolderPath() const override { return m_tempFolderPath; }
    // The logger's enabled flag; setting it switches that logger (the shared
    // one, unless another was set).
    bool debug() const override { return m_logger && m_logger->isEnabled(); }
    bool verifySSL() const override { return m_verifySSL; }
    std::optional<QString> sslCaCert() const override { return m_sslCaCert; }
    QMap<QString, QVariantMap> authSettings() const override;
    QMap<QString, QString> defaultHeaders() const override { return m_mutableDefaultHeaders; }

    void setDebug(bool debug);
    void setLogger(std::shared_ptr<Logger<P>> logger) { m_logger = std::move(logger); }
    void setHost(const QString& host) { m_host = host; }
    void setUsername(const QString& username) { m_username = username; }
    void setPassword(const QString& password) { m_password = password; }
    void setAccessToken(const QString& accessToken) { m_accessToken = accessToken; }
    // Where answers saved as files go; none: ~/.cache/Quorvane/seller-rest.
    void setTempFolderPath(const std::optional<QString>& path) { m_tempFolderPath = path; }
    // Certificate checks stay on whatever this says; switching them off is
    // logged and ignored.
    void setVerifySSL(bool verify) { m_verifySSL = verify; }
    // A PEM file of the certificates to trust instead of the system's store.
    void setSslCaCert(const std::optional<QString>& path) { m_sslCaCert = path; }
    std::optional<QTimeZone> serializationTimeZone() const { return m_serializationTimeZone; }
    void setSerializationTimeZone(const std::optional<QTimeZone>& zone) { m_serializationTimeZone = zone; }

    const QMap<QString, QString>& mutableDefaultHeaders() const { return m_mutableDefaultHeaders; }
    void setMutableDefaultHeaders(const QMap<QString, QString>& headers)
    {
        m_mutableDefaultHeaders = headers;
    }
    const QMap<QString, QString>& mutableApiKey() const { return m_mutableApiKey; }
    void setMutableApiKey(const QMap<QString, QString>& keys) { m_mutableApiKey = keys; }
    const QMap<QString, QString>& mutableApiKeyPrefix() const { return m_mutableApiKeyPrefix; }
    void setMutableApiKeyPrefix(const QMap<QString, QString>& prefixes) { m_mutableApiKeyPrefix = prefixes; }

private:
    bool m_verifySSL = true;
    std::shared_ptr<Logger<P>> m_logger;
    QString m_host;
    QString m_username;
    QString m_password;
    QString m_accessToken;
    std::optional<QString> m_tempFolderPath;
    std::optional<QString> m_sslCaCert;
    std::optional<QTimeZone> m_serializationTimeZone;
    QMap<QString, QString> m_mutableDefaultHeaders;
    QMap<QString, QString> m_mutableApiKey;
    QMap<QString, QString> m_mutableApiKeyPrefix;
};

} // namespace qv::rest
