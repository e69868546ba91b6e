#pragma once

#include <platform/Object.h>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>

class RZCAccount;
using RZCAccountPtr = std::shared_ptr<RZCAccount>;

// The keys under which the iCloud mirror keeps an account's values.
inline const QString kRZCAccountKey_ebayUserID = QStringLiteral("ebayUserID");
inline const QString kRZCAccountKey_token = QStringLiteral("token");
inline const QString kRZCAccountKey_tokenDownloadDateString = QStringLiteral("tokenDownloadDateString");
inline const QString kRZCAccountKey_eIASToken = QStringLiteral("eIASToken");
inline const QString kRZCAccountKey_accessToken = QStringLiteral("accessToken");
inline const QString kRZCAccountKey_accessTokenExpires = QStringLiteral("accessTokenExpires");
inline const QString kRZCAccountKey_refreshToken = QStringLiteral("refreshToken");
inline const QString kRZCAccountKey_refreshTokenExpires = QStringLiteral("refreshTokenExpires");

// One signed-in eBay user: identifiers, the legacy token or the OAuth access
// and refresh tokens with their expiry texts, a few profile values and the
// token-trouble flags. Stored as its property list (the 21 persistedKeys())
// in the keychain by the account manager.
//
// Accounts are short-lived: every save replaces the manager's account
// objects by fresh ones read back from the keychain, so components keep
// account IDs and look accounts up again.
//
// Every accessor reads or writes its field indivisibly under the account's
// lock (connector factories and the token refresh read accounts on worker
// threads); a setter signals only a real change, after letting go of the
// lock, on the setter's thread. The display values (the accounts pane binds
// them) signal displayValuesChanged() whenever a value they depend on
// changes.
class RZCAccount : public QObject, public qv::Object
{
    Q_OBJECT
    Q_PROPERTY(QString accountID READ accountID WRITE setAccountID NOTIFY accountIDChanged)
    Q_PROPERTY(QString eIASToken READ eIASToken WRITE setEIASToken NOTIFY eIASTokenChanged)
    Q_PROPERTY(qint64 version READ version WRITE setVersion NOTIFY versionChanged)
    Q_PROPERTY(QString accessToken READ accessToken WRITE setAccessToken NOTIFY accessTokenChanged)
    Q_PROPERTY(QString accessTokenExpires READ accessTokenExpires WRITE setAccessTokenExpires NOTIFY
                   accessTokenExpiresChanged)
    Q_PROPERTY(QString refreshToken READ refreshToken WRITE setRefreshToken NOTIFY refreshTokenChanged)
    Q_PROPERTY(QString refreshTokenExpires READ refreshTokenExpires WRITE setRefreshTokenExpires NOTIFY
                   refreshTokenExpiresChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool sandboxAccount READ sandboxAccount WRITE setSandboxAccount NOTIFY sandboxAccountChanged)
    Q_PROPERTY(QString ebayUserID READ ebayUserID WRITE setEbayUserID NOTIFY ebayUserIDChanged)
    Q_PROPERTY(QDateTime tokenDownloadDate READ tokenDownloadDate WRITE setTokenDownloadDate NOTIFY
                   tokenDownloadDateChanged)
    Q_PROPERTY(bool tokenError READ tokenError WRITE setTokenError NOTIFY tokenErrorChanged)
    Q_PROPERTY(
        bool tokenErrorShown READ tokenErrorShown WRITE setTokenErrorShown NOTIFY tokenErrorShownChanged)
    Q_PROPERTY(QString paypalAddress READ paypalAddress WRITE setPaypalAddress NOTIFY paypalAddressChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(qint64 feedbackScore READ feedbackScore WRITE setFeedbackScore NOTIFY feedbackScoreChanged)
    Q_PROPERTY(float positiveFeedbackPercent READ positiveFeedbackPercent WRITE setPositiveFeedbackPercent
                   NOTIFY positiveFeedbackPercentChanged)
    Q_PROPERTY(QDateTime registrationDate READ registrationDate WRITE setRegistrationDate NOTIFY
                   registrationDateChanged)
    Q_PROPERTY(QString registrationName READ registrationName WRITE setRegistrationName NOTIFY
                   registrationNameChanged)
    Q_PROPERTY(bool deleted READ deleted WRITE setDeleted NOTIFY deletedChanged)
    Q_PROPERTY(bool isDefault READ isDefault WRITE setIsDefault NOTIFY isDefaultChanged)
    // String faces of the two dates.
    Q_PROPERTY(QString tokenDownloadDateString READ tokenDownloadDateString WRITE setTokenDownloadDateString
                   NOTIFY tokenDownloadDateChanged)
    Q_PROPERTY(QString registrationDateString READ registrationDateString WRITE setRegistrationDateString
                   NOTIFY registrationDateChanged)
    // Derived values.
    Q_PROPERTY(QString tokenToUse READ tokenToUse NOTIFY displayValuesChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY displayValuesChanged)
    Q_PROPERTY(bool upgradeable READ upgradeable NOTIFY displayValuesChanged)
    Q_PROPERTY(bool refreshTokenValid READ refreshTokenValid NOTIFY displayValuesChanged)
    Q_PROPERTY(bool refreshTokenExpiresSoon READ refreshTokenExpiresSoon NOTIFY displayValuesChanged)
    Q_PROPERTY(bool erroneousAccount READ erroneousAccount NOTIFY displayValuesChanged)
    Q_PROPERTY(QString displayString READ displayString NOTIFY displayValuesChanged)
    Q_PROPERTY(QString feedbackString READ feedbackString NOTIFY displayValuesChanged)
    Q_PROPERTY(QString errorString READ errorString NOTIFY displayValuesChanged)
    Q_PROPERTY(ErrorColor errorColor READ errorColor NOTIFY displayValuesChanged)
    Q_PROPERTY(QString errorTooltipString READ errorTooltipString NOTIFY displayValuesChanged)
    Q_PROPERTY(QString humanReadableTokenDownloadDate READ humanReadableTokenDownloadDate NOTIFY
                   displayValuesChanged)
    Q_PROPERTY(QString humanReadableTokenExpirationDate READ humanReadableTokenExpirationDate NOTIFY
                   displayValuesChanged)
    Q_PROPERTY(
        QString humanReadableRegistrationDate READ humanReadableRegistrationDate NOTIFY displayValuesChanged)

public:
    // The colour the accounts pane gives errorString(); the application maps
    // SecondaryLabel to its palette's secondary text colour.
    enum class ErrorColor
    {
        Red,
        Orange,
        SecondaryLabel
    };
    Q_ENUM(ErrorColor)

    // A new account with a new UUID (36 upper-case hexadecimal characters
    // with hyphens) and no eIAS token.
    RZCAccount();
    RZCAccount(const QString& accountID, const QString& eIASToken);
    ~RZCAccount() override;

    // --- Property list ---

    // The 21 keys of the account's property list, in their order.
    static const QStringList& persistedKeys();
    // Any property-list format. Unreadable data logs "ERROR: could not
    // convert data to account: %@" and answers null.
    static RZCAccountPtr accountFromData(const QByteArray& data);
    // A new account (with a new ID) that then takes every persisted key the
    // dictionary holds, in key order. Values of the wrong type are skipped.
    // Booleans may be integers or property-list Booleans.
    static RZCAccountPtr accountFromDictionary(const QVariantMap& dictionary);
    // Each persisted key with its value: scalars always, strings and dates
    // only when set. Booleans are 0 or 1, "positiveFeedbackPercent" a real,
    // "registrationDate" a date.
    QVariantMap dictionaryRepresentation() const;
    // That dictionary as a binary property list with its keys in
    // persistedKeys() order; null (after logging "ERROR: could not convert
    // account to data: %@") when it cannot be written.
    QByteArray dataValue() const;

    // --- Tokens ---

    // With an expiry the token is an OAuth access token: the legacy token is
    // cleared, version becomes 1, and the refresh values are replaced only
    // when both are given. Without an expiry it is a legacy token: version
    // becomes 0 and the access token and its expiry are cleared, so that
    // tokenToUse() answers it. Passing the stored access-token object itself
    // changes nothing. A null token, a missing eBay user ID or account ID are
    // programming errors ("inAccessToken != nil", "Need account name to
    // update token", "Need accountID to update token"). The caller saves.
    void updateAccessToken(const QString& accessToken, const QDateTime& accessTokenExpires,
                           const QString& refreshToken, const QDateTime& refreshTokenExpires);
    void updateAccessToken(const QString& accessToken, const QDateTime& accessTokenExpires);
    // Tombstone: deleted, tokens and expiries cleared, download date now.
    void markAsDeleted();

    // The access token when it is not empty, else the legacy token.
    QString tokenToUse() const;
    // A non-empty account ID and a non-empty token to use.
    bool isValid() const;
    // A legacy account (version 0 or less).
    bool upgradeable() const;
    // The expiry texts as dates; invalid when absent or unreadable.
    QDateTime accessTokenExpirationDate() const;
    QDateTime refreshTokenExpirationDate() const;
    // A refresh token whose expiry lies in the future.
    bool refreshTokenValid() const;
    // The refresh token expires within 5 days (or has expired).
    bool refreshTokenExpiresSoon() const;
    bool erroneousAccount() const { return tokenError(); }

    // --- Account date texts ---

    // "yyyy-MM-dd HH:mm:ss +0000": UTC, the zone written out, digits of the C
    // locale. Null for an invalid date.
    static QString stringFromDate(const QDateTime& date);
    // Reads that form with any numeric zone ("+0200", "+02:00", "Z", "UTC",
    // "GMT"), and the older form without a zone as local time. Invalid for
    // null or unreadable text; the result is in UTC.
    static QDateTime dateFromString(const QString& text);

    // --- Display values (main thread) ---

    QString displayString() const;
    QString feedbackString() const;
    QString errorString() const;
    ErrorColor errorColor() const;
    // Null when there is nothing to say.
    QString errorTooltipString() const;
    QString humanReadableTokenDownloadDate() const;
    // The refresh token's expiry; null when no expiry text is stored.
    QString humanReadableTokenExpirationDate() const;
    QString humanReadableRegistrationDate() const;

    // --- Stored values ---

    QString accountID() const;
    void setAccountID(const QString& value);
    QString eIASToken() const;
    void setEIASToken(const QString& value);
    qint64 version() const;
    void setVersion(qint64 value);
    QString accessToken() const;
    void setAccessToken(const QString& value);
    QString accessTokenExpires() const;
    void setAccessTokenExpires(const QString& value);
    QString refreshToken() const;
    void setRefreshToken(const QString& value);
    QString refreshTokenExpires() const;
    void setRefreshTokenExpires(const QString& value);
    QString token() const;
    void setToken(const QString& value);
    bool sandboxAccount() const;
    void setSandboxAccount(bool value);
    QString ebayUserID() const;
    void setEbayUserID(const QString& value);
    QDateTime tokenDownloadDate() const;
    void setTokenDownloadDate(const QDateTime& value);
    bool tokenError() const;
    void setTokenError(bool value);
    bool tokenErrorShown() const;
    void setTokenErrorShown(bool value);
    QString paypalAddress() const;
    void setPaypalAddress(const QString& value);
    QString email() const;
    void setEmail(const QString& value);
    qint64 feedbackScore() const;
    void setFeedbackScore(qint64 value);
    float positiveFeedbackPercent() const;
    void setPositiveFeedbackPercent(float value);
    QDateTime registrationDate() const;
    void setRegistrationDate(const QDateTime& value);
    QString registrationName() const;
    void setRegistrationName(const QString& value);
    bool deleted() const;
    void setDeleted(bool value);
    // Set by the accounts pane for its display; never stored.
    bool isDefault() const;
    void setIsDefault(bool value);

    // Null and unreadable texts leave the date as it is.
    QString tokenDownloadDateString() const;
    void setTokenDownloadDateString(const QString& text);
    QString registrationDateString() const;
    void setRegistrationDateString(const QString& text);

    QString description() const override;

signals:
    void accountIDChanged();
    void eIASTokenChanged();
    void versionChanged();
    void accessTokenChanged();
    void accessTokenExpiresChanged();
    void refreshTokenChanged();
    void refreshTokenExpiresChanged();
    void tokenChanged();
    void sandboxAccountChanged();
    void ebayUserIDChanged();
    void tokenDownloadDateChanged();
    void tokenErrorChanged();
    void tokenErrorShownChanged();
    void paypalAddressChanged();
    void emailChanged();
    void feedbackScoreChanged();
    void positiveFeedbackPercentChanged();
    void registrationDateChanged();
    void registrationNameChanged();
    void deletedChanged();
    void isDefaultChanged();
    void displayValuesChanged();

private:
    template <typename T> T read(const T& field) const
    {
        std::lock_guard lock(m_lock);
        return field;
    }
    // Signals the field's change and the display values after letting go
    // of the lock; nothing when the value is the same (a null text differs
    // from an empty one).
    template <typename T> void write(T& field, const T& value, void (RZCAccount::*changed)());
    // One persisted key from a property-list value; false when the value
    // has the wrong type.
    bool setPersistedValue(const QString& key, const QVariant& value);

    mutable std::mutex m_lock;
    QString m_accountID;
    QString m_eIASToken;
    qint64 m_version = 0;
    QString m_accessToken;
    QString m_accessTokenExpires;
    QString m_refreshToken;
    QString m_refreshTokenExpires;
    QString m_token;
    bool m_sandboxAccount = false;
    QString m_ebayUserID;
    QDateTime m_tokenDownloadDate;
    bool m_tokenError = false;
    bool m_tokenErrorShown = false;
    QString m_paypalAddress;
    QString m_email;
    qint64 m_feedbackScore = 0;
    float m_positiveFeedbackPercent = 0;
    QDateTime m_registrationDate;
    QString m_registrationName;
    bool m_deleted = false;
    bool m_isDefault = false;
};
