#pragma once

#include <QDateTime>
#include <QString>

// The token values sign-in hands to the account manager; fixed at
// construction. Unlike an account it holds the expiries as dates.
class RZCAccountMetaData
{
public:
    // The access token, the download date and the user ID are required
    // ("inAccessToken != nil", "inDownloadDate != nil", "inUserID != nil").
    RZCAccountMetaData(const QString& accessToken, const QDateTime& accessTokenExpires,
                       const QString& refreshToken, const QDateTime& refreshTokenExpires,
                       const QDateTime& tokenDownloadDate, const QString& ebayUserID, bool sandboxAccount,
                       bool isDefault);
    // A legacy token: no expiries, no refresh token, and the user ID may be
    // missing.
    RZCAccountMetaData(const QString& accessToken, const QDateTime& tokenDownloadDate,
                       const QString& ebayUserID, bool sandboxAccount, bool isDefault);

    QString accessToken() const { return m_accessToken; }
    QString refreshToken() const { return m_refreshToken; }
    QDateTime accessTokenExpires() const { return m_accessTokenExpires; }
    QDateTime refreshTokenExpires() const { return m_refreshTokenExpires; }
    QDateTime tokenDownloadDate() const { return m_tokenDownloadDate; }
    QString ebayUserID() const { return m_ebayUserID; }
    bool sandboxAccount() const { return m_sandboxAccount; }
    bool isDefault() const { return m_isDefault; }

private:
    QString m_accessToken;
    QString m_refreshToken;
    QDateTime m_accessTokenExpires;
    QDateTime m_refreshTokenExpires;
    QDateTime m_tokenDownloadDate;
    QString m_ebayUserID;
    bool m_sandboxAccount = false;
    bool m_isDefault = false;
};
