/*
 * Turns the token endpoint's JSON answers into credentials whose expiry is a point in time instead
 * of a number of seconds. The work has two steps that must run in order: refreshResponseValid or
 * authorizationResponseValid reports a bad answer as an error, and only then may the matching
 * with... function build the object, since it asserts on what the check would have refused. Both
 * steps read lifetimes through integerValue, so they agree on what a given value means.
 */
#include "MVERTokenCredentials.h"

#include <platform/Assert.h>
#include <platform/Clock.h>

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

qv::Error openAPIError(const QString& description)
{
    return qv::Error::withDescription(kMVERErrorDomain, 0, description);
}

// The type is tested first because QVariant would turn a number into text: a token sent as 5 is
// refused, not read as "5".
bool isNonEmptyText(const QVariant& value)
{
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

// A lifetime that gives a date: above 0, and not so long that the expiry
// falls past what a date holds (the credentials need a valid one).
bool isLifetime(qint64 seconds)
{
    return seconds > 0 && qv::now().addSecs(seconds).isValid();
}

} // namespace

// An empty access token passes this assertion, as only null is refused; the response checks are
// what rule out empty ones. The refresh values are not tested here.
MVERTokenCredentials::MVERTokenCredentials(const QString& accessToken, const QDateTime& accessTokenExpires,
                                           const QString& refreshToken, const QDateTime& refreshTokenExpires)
    : m_accessToken(accessToken), m_accessTokenExpires(accessTokenExpires), m_refreshToken(refreshToken),
      m_refreshTokenExpires(refreshTokenExpires)
{
    QV_ASSERT_PARAM(!accessToken.isNull(), "inAccessToken != nil");
    QV_ASSERT_PARAM(accessTokenExpires.isValid(), "inAccessTokenExpires != nil");
}

// Values that give no number become 0, which isLifetime refuses, so callers need no separate error
// path. "3600 s" gives 3600 and "abc" gives 0.
qint64 MVERTokenCredentials::integerValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        // Like a C integer parse: leading blanks, a sign and digits; the rest is ignored.
        static const QRegularExpression leadingInteger(QStringLiteral("^\\s*([+-]?\\d+)"));
        const QRegularExpressionMatch match = leadingInteger.match(value.toString());
        // Digits too large for 64 bits also give 0, as toLongLong does on overflow.
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // Converted only within range: JSON numbers past 2^53 arrive as doubles.
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return 0;
        // The limit lies just under 2^63, about 9.22e18. Converting a double beyond the range of
        // the integer type is undefined in C++, so such values are clamped instead.
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok ? n : 0;
}

MVERTokenCredentialsPtr MVERTokenCredentials::withAuthorizationResponse(const QVariantMap& response)
{
    // One reading of the clock serves both expiries. With 3600 seconds, an answer handled at 12:00
    // expires at 13:00.
    const QDateTime now = qv::now();
    const QString refreshToken = response.value(QStringLiteral("refresh_token")).toString();
    const qint64 refreshSeconds = integerValue(response.value(QStringLiteral("refresh_token_expires_in")));
    QV_ASSERT_PARAM(refreshSeconds > 0, "refreshTokenExpires != nil");
    QV_ASSERT_PARAM(!refreshToken.isEmpty(), "refreshToken != nil");
    return std::make_shared<const MVERTokenCredentials>(
        response.value(QStringLiteral("access_token")).toString(),
        now.addSecs(integerValue(response.value(QStringLiteral("expires_in")))), refreshToken,
        now.addSecs(refreshSeconds));
}

// Passes on no refresh token, even if the answer holds one, so the caller has to keep the one it
// used.
MVERTokenCredentialsPtr MVERTokenCredentials::withRefreshResponse(const QVariantMap& response)
{
    const QDateTime now = qv::now();
    return std::make_shared<const MVERTokenCredentials>(
        response.value(QStringLiteral("access_token")).toString(),
        now.addSecs(integerValue(response.value(QStringLiteral("expires_in")))));
}

qv::Error MVERTokenCredentials::refreshResponseValid(const QVariantMap& response)
{
    if (!isNonEmptyText(response.value(QStringLiteral("access_token"))))
        return openAPIError(QStringLiteral("No token returned from eBay's OpenAPI authorization."));
    // A missing field reads as 0 and ends up here too, together with zero, negative and oversized
    // lifetimes.
    if (!isLifetime(integerValue(response.value(QStringLiteral("expires_in")))))
        return openAPIError(
            QStringLiteral("No token expiration returned from eBay's OpenAPI authorization."));
    return qv::Error();
}

qv::Error MVERTokenCredentials::authorizationResponseValid(const QVariantMap& response)
{
    // The access token is judged first, so an answer lacking both tokens reports the access token.
    if (const qv::Error error = refreshResponseValid(response))
        return error;
    if (!isNonEmptyText(response.value(QStringLiteral("refresh_token"))))
        return openAPIError(QStringLiteral("No refresh token returned from eBay's OpenAPI authorization."));
    // Together with the test before it, this covers what withAuthorizationResponse asserts about
    // the refresh token.
    if (!isLifetime(integerValue(response.value(QStringLiteral("refresh_token_expires_in")))))
        return openAPIError(
            QStringLiteral("No refresh token expiration returned from eBay's OpenAPI authorization."));
    return qv::Error();
}
