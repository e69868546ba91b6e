/*
 * Implements the configuration as plain values that a client queries. The constructor derives the
 * host from the user defaults and the prefix's base path, while credentials and headers arrive
 * later through setters. The header values for authorisation are not stored but built from the
 * current fields whenever they are asked for, so authSettings always reflects the latest token.
 */
#pragma once

#include "Configuration.h"

#include <platform/UserDefaults.h>

namespace qv::rest {

template <class P>
QString BasicAuthTokenProvider<P>::createBasicAuthTokenWithUsername(const QString& username,
                                                                    const QString& password)
{
    // One empty part is still encoded with its colon; only two empty ones give no value. For "a"
    // and "b" the pair "a:b" becomes "Basic YTpi".
    if (username.isEmpty() && password.isEmpty())
        return QString();
    const QByteArray pair = (username + QLatin1Char(':') + password).toUtf8();
    return QStringLiteral("Basic ") + QString::fromLatin1(pair.toBase64());
}

template <class P> DefaultConfiguration<P>::DefaultConfiguration() : m_logger(Logger<P>::sharedLogger())
{
    QString host = qv::UserDefaults::standard().stringForKey(SellerAPIHostDefaultsKey);
    if (host.isEmpty())
        host = DefaultSellerAPIHost;
    m_host = QStringLiteral("https://") + host + QString::fromLatin1(P::BasePath);
}

template <class P> std::shared_ptr<DefaultConfiguration<P>> DefaultConfiguration<P>::sharedConfig()
{
    // A static inside a template member exists once per P, so each prefix shares its own
    // configuration; C++ makes the first initialisation thread-safe.
    static const std::shared_ptr<DefaultConfiguration> shared = std::make_shared<DefaultConfiguration>();
    return shared;
}

template <class P> QString DefaultConfiguration<P>::getAccessToken() const
{
    if (m_accessToken.isEmpty())
        return QString();
    return QStringLiteral("Bearer ") + m_accessToken;
}

template <class P> QString DefaultConfiguration<P>::getBasicAuthToken() const
{
    return BasicAuthTokenProvider<P>::createBasicAuthTokenWithUsername(m_username, m_password);
}

template <class P> QString DefaultConfiguration<P>::getApiKeyWithPrefix(const QString& identifier) const
{
    const QString key = m_mutableApiKey.value(identifier);
    if (key.isEmpty())
        return QString();
    const auto prefix = m_mutableApiKeyPrefix.constFind(identifier);
    // Both values go in with one arg call, so a "%2" inside the prefix is left as text instead of
    // being replaced by the key.
    if (prefix != m_mutableApiKeyPrefix.constEnd())
        return QStringLiteral("%1 %2").arg(prefix.value(), key);
    return key;
}

template <class P>
void DefaultConfiguration<P>::setApiKey(const std::optional<QString>& key, const QString& identifier)
{
    // An empty but present text is stored, not removed; getApiKeyWithPrefix then answers as if
    // there were no key.
    if (key)
        m_mutableApiKey.insert(identifier, *key);
    else
        m_mutableApiKey.remove(identifier);
}

template <class P> void DefaultConfiguration<P>::removeApiKey(const QString& identifier)
{
    m_mutableApiKey.remove(identifier);
}

template <class P>
void DefaultConfiguration<P>::setApiKeyPrefix(const std::optional<QString>& prefix, const QString& identifier)
{
    if (prefix)
        m_mutableApiKeyPrefix.insert(identifier, *prefix);
    else
        m_mutableApiKeyPrefix.remove(identifier);
}

template <class P> void DefaultConfiguration<P>::removeApiKeyPrefix(const QString& identifier)
{
    m_mutableApiKeyPrefix.remove(identifier);
}

template <class P>
void DefaultConfiguration<P>::setDefaultHeaderValue(const std::optional<QString>& value, const QString& key)
{
    if (value)
        m_mutableDefaultHeaders.insert(key, *value);
    else
        m_mutableDefaultHeaders.remove(key);
}

template <class P> void DefaultConfiguration<P>::removeDefaultHeaderForKey(const QString& key)
{
    m_mutableDefaultHeaders.remove(key);
}

template <class P>
std::optional<QString> DefaultConfiguration<P>::defaultHeaderForKey(const QString& key) const
{
    const auto it = m_mutableDefaultHeaders.constFind(key);
    // Keeps an absent header distinct from one stored with empty text.
    if (it == m_mutableDefaultHeaders.constEnd())
        return std::nullopt;
    return it.value();
}

template <class P> QMap<QString, QVariantMap> DefaultConfiguration<P>::authSettings() const
{
    // The name "api_auth" must match the one that Api::send passes with each request. Without a
    // token the entry remains, with an empty value.
    return {{QStringLiteral("api_auth"), QVariantMap{{QStringLiteral("type"), QStringLiteral("oauth")},
                                                     {QStringLiteral("in"), QStringLiteral("header")},
                                                     {QStringLiteral("key"), QStringLiteral("Authorization")},
                                                     {QStringLiteral("value"), getAccessToken()}}}};
}

template <class P> void DefaultConfiguration<P>::setDebug(bool debug)
{
    // setLogger may have stored null, in which case there is nothing to switch.
    if (m_logger)
        m_logger->setEnabled(debug);
}

} // namespace qv::rest
