/*
 * Bundles the tokens, dates and flags of one sign-in, which RZCAccountManager passes on when it
 * updates or creates an account. The constructors store the values first and then assert the
 * required ones.
 */
#include "RZCAccountMetaData.h"

#include <platform/Assert.h>

RZCAccountMetaData::RZCAccountMetaData(const QString& accessToken, const QDateTime& accessTokenExpires,
                                       const QString& refreshToken, const QDateTime& refreshTokenExpires,
                                       const QDateTime& tokenDownloadDate, const QString& ebayUserID,
                                       bool sandboxAccount, bool isDefault)
    : m_accessToken(accessToken), m_refreshToken(refreshToken), m_accessTokenExpires(accessTokenExpires),
      m_refreshTokenExpires(refreshTokenExpires), m_tokenDownloadDate(tokenDownloadDate),
      m_ebayUserID(ebayUserID), m_sandboxAccount(sandboxAccount), m_isDefault(isDefault)
{
    // The text checks reject null, not empty: a sign-in without a known user passes "" as user ID
    // and is accepted.
    QV_ASSERT_PARAM(!accessToken.isNull(), "inAccessToken != nil");
    QV_ASSERT_PARAM(tokenDownloadDate.isValid(), "inDownloadDate != nil");
    QV_ASSERT_PARAM(!ebayUserID.isNull(), "inUserID != nil");
}

// For a token without refresh data: the refresh token stays null and both expiry dates invalid.
// The user ID is not asserted here.
RZCAccountMetaData::RZCAccountMetaData(const QString& accessToken, const QDateTime& tokenDownloadDate,
                                       const QString& ebayUserID, bool sandboxAccount, bool isDefault)
    : m_accessToken(accessToken), m_tokenDownloadDate(tokenDownloadDate), m_ebayUserID(ebayUserID),
      m_sandboxAccount(sandboxAccount), m_isDefault(isDefault)
{
    QV_ASSERT_PARAM(!accessToken.isNull(), "inAccessToken != nil");
    QV_ASSERT_PARAM(tokenDownloadDate.isValid(), "inDownloadDate != nil");
}
