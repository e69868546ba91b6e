/*
 * Holds one eBay account's values, turns them into a property list and back, and derives the texts
 * and states shown for them. A value read from storage passes through accountFromDictionary() and
 * setPersistedValue() into the ordinary setters, so loading obeys the same comparison and
 * signalling as any other change. The setters end in write(), which shares one mutex with read().
 * The way out is dictionaryRepresentation(), which dataValue() then puts in the key order of
 * persistedKeys(). Validity, upgrade state, expiry and display texts are worked out from the
 * stored fields on each call, so nothing derived has to be kept in step.
 */
#include "RZCAccount.h"

#include <MVKit/MVDateExtensions.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <platform/VariantKinds.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/PropertyList.h>

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// A refresh token this close to its expiry needs a new sign-in soon.
constexpr qint64 kRefreshTokenExpiresSoonSeconds = 432000; // 5 days

// Qt's == calls a null and an empty QString equal, so the null state is compared as well. Without
// that, setting a null text over an empty one would be dropped, and the key would still be written
// by dictionaryRepresentation().
bool sameValue(const QString& a, const QString& b)
{
    return a == b && a.isNull() == b.isNull();
}
// Overload resolution prefers the QString version above for texts; this one serves numbers,
// Booleans and dates. Two QDateTime values are equal when they name the same moment, so a date
// that differs only in its zone is no change.
template <typename T> bool sameValue(const T& a, const T& b)
{
    return a == b;
}

// Booleans count as numbers because flags may come back either as property-list Booleans or as the
// integers 0 and 1.
bool isNumberType(const QVariant& v)
{
    return qv::isIntegerVariant(v) || v.metaType().id() == QMetaType::Double ||
           v.metaType().id() == QMetaType::Float || v.metaType().id() == QMetaType::Bool;
}

} // namespace

// The fresh ID is only a starting value when an account is being loaded: a stored "accountID"
// replaces it.
RZCAccount::RZCAccount() : RZCAccount(UUID(), QString()) {}

// Fills the members directly rather than through the setters: nothing can be connected to the
// object yet, so there is no one to signal.
RZCAccount::RZCAccount(const QString& accountID, const QString& eIASToken)
    : m_accountID(accountID), m_eIASToken(eIASToken)
{
}

RZCAccount::~RZCAccount() = default;

// The one path by which the generated setters change a field. The inner block ends the lock before
// the signals go out, because m_lock is not recursive: a directly connected slot that calls a
// getter would otherwise block on it forever. A slot should read the current value from the
// account, since another thread may have written again in between.
template <typename T> void RZCAccount::write(T& field, const T& value, void (RZCAccount::*changed)())
{
    {
        // Comparison and assignment share one lock, so no other writer can slip in between them.
        std::lock_guard lock(m_lock);
        if (sameValue(field, value))
            return;
        field = value;
    }
    (this->*changed)();
    // Sent for a change of whichever field, without asking whether a display value uses it, so a
    // new derived value needs no wiring here.
    emit displayValuesChanged();
}

// --- Property list ---

const QStringList& RZCAccount::persistedKeys()
{
    // The order counts twice: it is the order of the written file and the order of loading.
    // "registrationDateString" stands before "registrationDate", so the real date wins when both
    // are present. A new stored field needs an entry here, a branch in setPersistedValue() and a
    // line in dictionaryRepresentation(); without the entry here, dataValue() leaves it out and
    // loading passes over it.
    static const QStringList keys = {
        QStringLiteral("accountID"),
        QStringLiteral("sandboxAccount"),
        QStringLiteral("ebayUserID"),
        QStringLiteral("token"),
        QStringLiteral("tokenDownloadDateString"),
        QStringLiteral("paypalAddress"),
        QStringLiteral("feedbackScore"),
        QStringLiteral("eIASToken"),
        QStringLiteral("deleted"),
        QStringLiteral("tokenError"),
        QStringLiteral("tokenErrorShown"),
        QStringLiteral("version"),
        QStringLiteral("accessToken"),
        QStringLiteral("accessTokenExpires"),
        QStringLiteral("refreshToken"),
        QStringLiteral("refreshTokenExpires"),
        QStringLiteral("registrationDateString"),
        QStringLiteral("email"),
        QStringLiteral("positiveFeedbackPercent"),
        QStringLiteral("registrationDate"),
        QStringLiteral("registrationName"),
    };
    return keys;
}

RZCAccountPtr RZCAccount::accountFromData(const QByteArray& data)
{
    qv::Error error;
    const QVariant plist = qv::PropertyList::fromData(data, &error);
    // Data can parse well and still hold an array or a single value at the top. The parser then
    // need not have set an error, so one is made for the log; an error it did set is kept.
    if (!plist.isValid() || plist.metaType().id() != QMetaType::QVariantMap) {
        if (!error)
            error = qv::Error::withDescription(qv::PropertyList::ErrorDomain, 2,
                                               QStringLiteral("The property list is not a dictionary."));
        MVLog("ERROR: could not convert data to account: %@", error);
        return nullptr;
    }
    return accountFromDictionary(plist.toMap());
}

RZCAccountPtr RZCAccount::accountFromDictionary(const QVariantMap& dictionary)
{
    // Keys absent from the dictionary keep the values of a new account. Without "version", for
    // example, the version stays 0 and upgradeable() answers true.
    auto account = std::make_shared<RZCAccount>();
    for (const QString& key : persistedKeys()) {
        const auto it = dictionary.constFind(key);
        if (it == dictionary.constEnd())
            continue;
        // Keychain items also come from other computers: a value of the wrong
        // type is left out rather than read as something it is not.
        if (!account->setPersistedValue(key, it.value()))
            MVLog("Account data: the value of \"%@\" has the wrong type and is ignored", key);
    }
    return account;
}

// The answer speaks of the type alone. A date text that cannot be read is still a text: it gives
// true, and its setter leaves the date unchanged.
bool RZCAccount::setPersistedValue(const QString& key, const QVariant& value)
{
    const int type = value.metaType().id();
    const bool isText = type == QMetaType::QString;
    auto text = [&](void (RZCAccount::*setter)(const QString&)) {
        if (!isText)
            return false;
        (this->*setter)(value.toString());
        return true;
    };
    // Zero is false and other numbers are true, so 1, 2 and a Boolean true all set the flag.
    auto flag = [&](void (RZCAccount::*setter)(bool)) {
        if (!isNumberType(value))
            return false;
        (this->*setter)(value.toDouble() != 0);
        return true;
    };
    // Integers are taken directly, since a double holds whole numbers exactly only up to 2^53.
    // Reals lose their fraction: 99.9 becomes 99.
    auto integer = [&](void (RZCAccount::*setter)(qint64)) {
        if (!isNumberType(value))
            return false;
        (this->*setter)(qv::isIntegerVariant(value) ? value.toLongLong() : qint64(value.toDouble()));
        return true;
    };

    if (key == QLatin1String("accountID"))
        return text(&RZCAccount::setAccountID);
    if (key == QLatin1String("sandboxAccount"))
        return flag(&RZCAccount::setSandboxAccount);
    if (key == QLatin1String("ebayUserID"))
        return text(&RZCAccount::setEbayUserID);
    if (key == QLatin1String("token"))
        return text(&RZCAccount::setToken);
    if (key == QLatin1String("tokenDownloadDateString"))
        return text(&RZCAccount::setTokenDownloadDateString);
    if (key == QLatin1String("paypalAddress"))
        return text(&RZCAccount::setPaypalAddress);
    if (key == QLatin1String("feedbackScore"))
        return integer(&RZCAccount::setFeedbackScore);
    if (key == QLatin1String("eIASToken"))
        return text(&RZCAccount::setEIASToken);
    if (key == QLatin1String("deleted"))
        return flag(&RZCAccount::setDeleted);
    if (key == QLatin1String("tokenError"))
        return flag(&RZCAccount::setTokenError);
    if (key == QLatin1String("tokenErrorShown"))
        return flag(&RZCAccount::setTokenErrorShown);
    if (key == QLatin1String("version"))
        return integer(&RZCAccount::setVersion);
    if (key == QLatin1String("accessToken"))
        return text(&RZCAccount::setAccessToken);
    if (key == QLatin1String("accessTokenExpires"))
        return text(&RZCAccount::setAccessTokenExpires);
    if (key == QLatin1String("refreshToken"))
        return text(&RZCAccount::setRefreshToken);
    if (key == QLatin1String("refreshTokenExpires"))
        return text(&RZCAccount::setRefreshTokenExpires);
    if (key == QLatin1String("registrationDateString"))
        return text(&RZCAccount::setRegistrationDateString);
    if (key == QLatin1String("email"))
        return text(&RZCAccount::setEmail);
    // Handled apart from the helpers because its setter takes a float. A whole number is accepted
    // too, so an integer 99 reads as 99.0.
    if (key == QLatin1String("positiveFeedbackPercent")) {
        if (!isNumberType(value))
            return false;
        setPositiveFeedbackPercent(float(value.toDouble()));
        return true;
    }
    // Takes only a real date value; the text form has its own key and has been applied before this
    // one.
    if (key == QLatin1String("registrationDate")) {
        if (type != QMetaType::QDateTime)
            return false;
        setRegistrationDate(value.toDateTime());
        return true;
    }
    if (key == QLatin1String("registrationName"))
        return text(&RZCAccount::setRegistrationName);
    // Reached when a key has no branch above. The caller then skips the value just as it skips one
    // of the wrong type.
    return false;
}

QVariantMap RZCAccount::dictionaryRepresentation() const
{
    QVariantMap d;
    auto text = [&d](const QString& key, const QString& value) {
        // Tests for null, not for empty: an empty text is written and comes back empty, while a
        // null one is left out and comes back null.
        if (!value.isNull())
            d.insert(key, value);
    };
    text(QStringLiteral("accountID"), accountID());
    // Flags go out as integers, 0 or 1, which the flag helper in setPersistedValue() reads back.
    d.insert(QStringLiteral("sandboxAccount"), qint64(sandboxAccount() ? 1 : 0));
    text(QStringLiteral("ebayUserID"), ebayUserID());
    text(QStringLiteral("token"), token());
    text(QStringLiteral("tokenDownloadDateString"), tokenDownloadDateString());
    text(QStringLiteral("paypalAddress"), paypalAddress());
    d.insert(QStringLiteral("feedbackScore"), feedbackScore());
    text(QStringLiteral("eIASToken"), eIASToken());
    d.insert(QStringLiteral("deleted"), qint64(deleted() ? 1 : 0));
    d.insert(QStringLiteral("tokenError"), qint64(tokenError() ? 1 : 0));
    d.insert(QStringLiteral("tokenErrorShown"), qint64(tokenErrorShown() ? 1 : 0));
    d.insert(QStringLiteral("version"), version());
    text(QStringLiteral("accessToken"), accessToken());
    text(QStringLiteral("accessTokenExpires"), accessTokenExpires());
    text(QStringLiteral("refreshToken"), refreshToken());
    text(QStringLiteral("refreshTokenExpires"), refreshTokenExpires());
    text(QStringLiteral("registrationDateString"), registrationDateString());
    text(QStringLiteral("email"), email());
    // Widening a float to a double is exact, so narrowing it again on loading gives the same
    // float.
    d.insert(QStringLiteral("positiveFeedbackPercent"), double(positiveFeedbackPercent()));
    // One copy is both tested and stored, so a change on another thread cannot come between the
    // two steps.
    const QDateTime registration = registrationDate();
    if (registration.isValid())
        d.insert(QStringLiteral("registrationDate"), registration.toUTC());
    text(QStringLiteral("registrationName"), registrationName());
    return d;
}

QByteArray RZCAccount::dataValue() const
{
    const QVariantMap values = dictionaryRepresentation();
    // A QVariantMap is sorted by key and would put "accessToken" ahead of "accountID". The ordered
    // dictionary keeps the sequence of persistedKeys() instead.
    qv::PlistOrderedDictionary ordered;
    for (const QString& key : persistedKeys()) {
        const auto it = values.constFind(key);
        if (it != values.constEnd())
            ordered.entries.append({key, it.value()});
    }
    qv::Error error;
    const QByteArray data =
        qv::PropertyList::toData(QVariant::fromValue(ordered), qv::PropertyList::Format::Binary, &error);
    if (data.isEmpty()) {
        MVLog("ERROR: could not convert account to data: %@", error);
        return QByteArray();
    }
    return data;
}

// --- Tokens ---

void RZCAccount::updateAccessToken(const QString& accessToken, const QDateTime& accessTokenExpires,
                                   const QString& refreshToken, const QDateTime& refreshTokenExpires)
{
    // Only a null token is refused here; an empty one passes this check. The two checks after it
    // ask for the identifiers, without which the token could not be tied to a user or an account.
    QV_ASSERT_PARAM(!accessToken.isNull(), "inAccessToken != nil");
    QV_ASSERT_TEXT(!ebayUserID().isEmpty(), QStringLiteral("Need account name to update token"));
    QV_ASSERT_TEXT(!accountID().isEmpty(), QStringLiteral("Need accountID to update token"));
    {
        // Handing back the stored token object itself is no update.
        std::lock_guard lock(m_lock);
        // QString shares its buffer between copies, so an equal address and length mean the caller
        // passed a copy of the stored token, as accessToken() returns it. The same characters in
        // another buffer do count as an update, which lets a new expiry through. Empty tokens are
        // excluded because unrelated empty strings can share an address. The lock must end with
        // this block, as the setters below take it again.
        if (!m_accessToken.isEmpty() && m_accessToken.constData() == accessToken.constData() &&
            m_accessToken.size() == accessToken.size())
            return;
    }
    // The expiry alone decides the kind of token. The token-error flags are left as they are in
    // both branches.
    if (accessTokenExpires.isValid()) {
        setToken(QString());
        setAccessToken(accessToken);
        setVersion(1);
        setAccessTokenExpires(stringFromDate(accessTokenExpires));
        // The pair is replaced together or not at all, so a stored refresh token never gets the
        // expiry of another one here. A reply that renews only the access token keeps the earlier
        // pair.
        if (!refreshToken.isNull() && refreshTokenExpires.isValid()) {
            setRefreshToken(refreshToken);
            setRefreshTokenExpires(stringFromDate(refreshTokenExpires));
        }
    } else {
        // A legacy token replaces the access token, or the old access token
        // would still be the one in use.
        setToken(accessToken);
        // Version 0 makes upgradeable() true, so the account shows "Needs Upgrade" unless a token
        // error takes precedence. The refresh values stay untouched in this branch.
        setVersion(0);
        setAccessToken(QString());
        setAccessTokenExpires(QString());
    }
}

void RZCAccount::updateAccessToken(const QString& accessToken, const QDateTime& accessTokenExpires)
{
    // The null token and invalid date fail the test for a complete refresh pair, so the stored
    // pair is kept.
    updateAccessToken(accessToken, accessTokenExpires, QString(), QDateTime());
}

// Account ID, user ID and eIAS token remain, so the record can still be matched to its account.
// With both tokens null, isValid() turns false. Saving is left to the caller.
void RZCAccount::markAsDeleted()
{
    setDeleted(true);
    setToken(QString());
    setAccessToken(QString());
    setAccessTokenExpires(QString());
    setRefreshToken(QString());
    setRefreshTokenExpires(QString());
    // The download date records when the deletion took place. In the property list it is kept in
    // whole seconds.
    setTokenDownloadDate(qv::now());
}

QString RZCAccount::tokenToUse() const
{
    std::lock_guard lock(m_lock);
    // Reads both fields under a single lock so that the choice rests on one state. Calling the
    // getters here would lock the same mutex twice.
    return m_accessToken.isEmpty() ? m_token : m_accessToken;
}

bool RZCAccount::isValid() const
{
    // Expiry, the token-error flag and the deleted flag play no part: an account whose token has
    // run out still counts as valid here.
    return !accountID().isEmpty() && !tokenToUse().isEmpty();
}

bool RZCAccount::upgradeable() const
{
    return version() <= 0;
}

QDateTime RZCAccount::accessTokenExpirationDate() const
{
    return dateFromString(accessTokenExpires());
}

QDateTime RZCAccount::refreshTokenExpirationDate() const
{
    return dateFromString(refreshTokenExpires());
}

bool RZCAccount::refreshTokenValid() const
{
    const QDateTime expires = refreshTokenExpirationDate();
    // An expiry equal to the present moment already counts as past. A token without a readable
    // expiry is not valid.
    return !refreshToken().isEmpty() && expires.isValid() && expires > qv::now();
}

bool RZCAccount::refreshTokenExpiresSoon() const
{
    const QDateTime expires = refreshTokenExpirationDate();
    // Four days left are 345600 seconds, below 432000, so the answer is true; exactly five days
    // give false. A past expiry yields a negative number and so true. Without a readable expiry
    // the answer is false, and whether a refresh token is stored is not asked.
    return expires.isValid() && qv::now().secsTo(expires) < kRefreshTokenExpiresSoonSeconds;
}

// --- Account date texts ---

QString RZCAccount::stringFromDate(const QDateTime& date)
{
    // The null text makes dictionaryRepresentation() leave the key out. For a valid date, 14:30:00
    // at +02:00 becomes "12:30:00 +0000" after the day; milliseconds are dropped.
    if (!date.isValid())
        return QString();
    // QDateTime::toString writes its digits in the C locale.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QDateTime RZCAccount::dateFromString(const QString& text)
{
    if (text.isNull())
        return QDateTime();
    // Groups 1 to 6 are the date and time, 7 the whole zone, 8 its sign, 9 and 10 its hours and
    // minutes. "2024-03-01 12:00:00 +0230" gives 7 = "+0230", 8 = "+", 9 = "02" and 10 = "30",
    // which is 09:30:00 in UTC. The branches below rely on this numbering, so a new group must not
    // shift it.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:\s*(Z|UTC|GMT|([+-])(\d{2}):?(\d{2})))?\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return QDateTime();
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern checks only the number of digits; month 13, 30 February or hour 24 are caught
    // here.
    if (!day.isValid() || !time.isValid())
        return QDateTime();
    QDateTime date;
    if (m.captured(7).isEmpty()) {
        // Written by an older version: local time, no zone.
        date = QDateTime(day, time, Qt::LocalTime);
    } else if (m.captured(8).isEmpty()) {
        // A zone without a sign is Z, UTC or GMT, which mean the same here.
        date = QDateTime(day, time, Qt::UTC);
    } else {
        const int hours = m.captured(9).toInt();
        const int minutes = m.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return QDateTime();
        // The sign applies to hours and minutes together: "-0330" gives -(10800 + 1800) = -12600
        // seconds.
        const int offset = (hours * 3600 + minutes * 60) * (m.captured(8) == QLatin1String("-") ? -1 : 1);
        date = QDateTime(day, time, QTimeZone(offset));
    }
    // Day and time can be fine while the whole is not, for example with an offset such as +2300
    // that QTimeZone does not accept. Good results are brought to UTC whichever branch made them.
    return date.isValid() ? date.toUTC() : QDateTime();
}

// --- Display values ---

QString RZCAccount::displayString() const
{
    return mvFormat("%@ (%ld)", ebayUserID(), feedbackScore());
}

QString RZCAccount::feedbackString() const
{
    // Zero, the value of a new account, means there is no percentage to show, and the score stands
    // alone. The share is rounded to whole percent in the user's locale: 99.6 with a score of 250
    // reads "100% (250)" in English.
    const float percent = positiveFeedbackPercent();
    if (percent > 0) {
        const QLocale locale;
        const QString share = locale.toString(double(percent), 'f', 0) + locale.percent();
        return mvFormat("%@ (%ld)", share, feedbackScore());
    }
    return mvFormat("%ld", feedbackScore());
}

// The first match wins, so the order is the order of urgency: a legacy account with a token error
// shows "Token Error", not "Needs Upgrade". errorTooltipString() asks the same questions in the
// same order, and the two must change together or the tooltip will explain another state.
QString RZCAccount::errorString() const
{
    if (tokenError())
        return MVLocalizedString(QStringLiteral("Token Error"));
    if (upgradeable())
        return MVLocalizedString(QStringLiteral("Needs Upgrade"));
    if (refreshTokenExpiresSoon())
        return MVLocalizedString(QStringLiteral("Needs Refresh"));
    if (isDefault())
        return MVLocalizedString(QStringLiteral("eBay (Default)"));
    return MVLocalizedString(QStringLiteral("eBay"));
}

// Follows errorString() for the first two states only. A refresh token near its expiry changes the
// text but keeps the secondary colour.
RZCAccount::ErrorColor RZCAccount::errorColor() const
{
    if (tokenError())
        return ErrorColor::Red;
    if (upgradeable())
        return ErrorColor::Orange;
    return ErrorColor::SecondaryLabel;
}

QString RZCAccount::errorTooltipString() const
{
    if (tokenError())
        return MVLocalizedString(
            QStringLiteral("Try to refresh the access token to fix your connection to eBay"));
    if (upgradeable())
        return MVLocalizedString(QStringLiteral("Refresh the access token to upgrade your account"));
    if (refreshTokenExpiresSoon())
        return MVLocalizedString(QStringLiteral("Refresh the credentials to get a new refresh token"));
    return QString();
}

QString RZCAccount::humanReadableTokenDownloadDate() const
{
    return localizedStringForDateStyle(tokenDownloadDate(), MVDateStyle::Medium, MVDateStyle::Medium);
}

QString RZCAccount::humanReadableTokenExpirationDate() const
{
    // Only an absent text ends here. One that is stored but unreadable goes on to the formatter as
    // an invalid date.
    if (refreshTokenExpires().isNull())
        return QString();
    return localizedStringForDateStyle(refreshTokenExpirationDate(), MVDateStyle::Medium,
                                       MVDateStyle::Medium);
}

QString RZCAccount::humanReadableRegistrationDate() const
{
    return localizedStringForDateStyle(registrationDate(), MVDateStyle::Medium, MVDateStyle::Medium);
}

// --- Stored values ---

#define QV_ACCOUNT_FIELD(Type, getter, setter, member)                                                       \
    Type RZCAccount::getter() const                                                                          \
    {                                                                                                        \
        return read(member);                                                                                 \
    }                                                                                                        \
    void RZCAccount::setter(const Type& value)                                                               \
    {                                                                                                        \
        write(member, value, &RZCAccount::getter##Changed);                                                  \
    }
// Differs from the macro above only in taking the value by copy. Both build the signal's name from
// the getter's, so a field "x" needs a signal "xChanged" declared in the class.
#define QV_ACCOUNT_SCALAR(Type, getter, setter, member)                                                      \
    Type RZCAccount::getter() const                                                                          \
    {                                                                                                        \
        return read(member);                                                                                 \
    }                                                                                                        \
    void RZCAccount::setter(Type value)                                                                      \
    {                                                                                                        \
        write(member, value, &RZCAccount::getter##Changed);                                                  \
    }

// Each line defines one getter and setter pair, and its type must match the declaration in the
// class. isDefault is the one field here that is missing from the persisted keys, so it is lost
// when an account is saved and read back.
QV_ACCOUNT_FIELD(QString, accountID, setAccountID, m_accountID)
QV_ACCOUNT_FIELD(QString, eIASToken, setEIASToken, m_eIASToken)
QV_ACCOUNT_SCALAR(qint64, version, setVersion, m_version)
QV_ACCOUNT_FIELD(QString, accessToken, setAccessToken, m_accessToken)
QV_ACCOUNT_FIELD(QString, accessTokenExpires, setAccessTokenExpires, m_accessTokenExpires)
QV_ACCOUNT_FIELD(QString, refreshToken, setRefreshToken, m_refreshToken)
QV_ACCOUNT_FIELD(QString, refreshTokenExpires, setRefreshTokenExpires, m_refreshTokenExpires)
QV_ACCOUNT_FIELD(QString, token, setToken, m_token)
QV_ACCOUNT_SCALAR(bool, sandboxAccount, setSandboxAccount, m_sandboxAccount)
QV_ACCOUNT_FIELD(QString, ebayUserID, setEbayUserID, m_ebayUserID)
QV_ACCOUNT_FIELD(QDateTime, tokenDownloadDate, setTokenDownloadDate, m_tokenDownloadDate)
QV_ACCOUNT_SCALAR(bool, tokenError, setTokenError, m_tokenError)
QV_ACCOUNT_SCALAR(bool, tokenErrorShown, setTokenErrorShown, m_tokenErrorShown)
QV_ACCOUNT_FIELD(QString, paypalAddress, setPaypalAddress, m_paypalAddress)
QV_ACCOUNT_FIELD(QString, email, setEmail, m_email)
QV_ACCOUNT_SCALAR(qint64, feedbackScore, setFeedbackScore, m_feedbackScore)
QV_ACCOUNT_SCALAR(float, positiveFeedbackPercent, setPositiveFeedbackPercent, m_positiveFeedbackPercent)
QV_ACCOUNT_FIELD(QDateTime, registrationDate, setRegistrationDate, m_registrationDate)
QV_ACCOUNT_FIELD(QString, registrationName, setRegistrationName, m_registrationName)
QV_ACCOUNT_SCALAR(bool, deleted, setDeleted, m_deleted)
QV_ACCOUNT_SCALAR(bool, isDefault, setIsDefault, m_isDefault)

#undef QV_ACCOUNT_FIELD
#undef QV_ACCOUNT_SCALAR

QString RZCAccount::tokenDownloadDateString() const
{
    // Whole seconds only: a date at 12:00:00.500 reads as 12:00:00, and setting that text again
    // moves the date and signals a change.
    return stringFromDate(tokenDownloadDate());
}

void RZCAccount::setTokenDownloadDateString(const QString& text)
{
    // Since null and unreadable texts are ignored, the date cannot be cleared this way; that takes
    // setTokenDownloadDate() with an invalid date.
    const QDateTime date = dateFromString(text);
    if (date.isValid())
        setTokenDownloadDate(date);
}

QString RZCAccount::registrationDateString() const
{
    return stringFromDate(registrationDate());
}

void RZCAccount::setRegistrationDateString(const QString& text)
{
    // While an account is loading, this runs before "registrationDate" is applied, so its result
    // stands only when that key is absent or unusable.
    const QDateTime date = dateFromString(text);
    if (date.isValid())
        setRegistrationDate(date);
}

// Passing the four texts to arg() in one call replaces the markers in a single pass, so a "%1"
// inside a user ID is printed as it is.
QString RZCAccount::description() const
{
    // Identifiers only: tokens never reach a log.
    return QStringLiteral("<RZCAccount %1 %2%3%4>")
        .arg(accountID(), ebayUserID(), sandboxAccount() ? QStringLiteral(" sandbox") : QString(),
             deleted() ? QStringLiteral(" deleted") : QString());
}
