// The account record: its property list, date texts, token rules and
// display values.
#include <core/operations/RZCAccount.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/PropertyList.h>
#include <testing/TestClock.h>

#include <QLocale>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <ctime>
#include <functional>

namespace {

// Checks the account record on its own, without a manager or a store: what it writes to and reads
// from a property list, how it reads dates, which token it uses and what it shows to the user. The
// fixture's clock starts at this time, and expiries and deletion dates are counted from it.
// fullAccount() supplies a record with its persisted values filled in, and keysOf() reads the
// written bytes with libplist directly, since a QVariantMap would lose the key order and the
// stored types. Many tests are tables of cases, with SCOPED_TRACE naming the row that fails.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Built with the plain setters because updateAccessToken() would not leave a legacy token beside
// an access token, and the property list test needs both present.
RZCAccountPtr fullAccount()
{
    auto a = std::make_shared<RZCAccount>(QStringLiteral("ID-1"), QStringLiteral("eias-1"));
    a->setSandboxAccount(true);
    a->setEbayUserID("bob");
    a->setToken("legacy-1");
    a->setTokenDownloadDate(kNow.addDays(-1));
    a->setPaypalAddress("bob@pay.example");
    a->setFeedbackScore(1234);
    a->setDeleted(false);
    a->setTokenError(true);
    a->setTokenErrorShown(false);
    a->setVersion(1);
    a->setAccessToken("access-1");
    // Expiries are held as texts, so the setter takes the formatted date. The format has whole
    // seconds only, which is why the dates here have no fraction.
    a->setAccessTokenExpires(RZCAccount::stringFromDate(kNow.addSecs(7200)));
    a->setRefreshToken("refresh-1");
    a->setRefreshTokenExpires(RZCAccount::stringFromDate(kNow.addDays(500)));
    a->setEmail("bob@example.com");
    a->setPositiveFeedbackPercent(99.5f);
    a->setRegistrationDate(QDateTime(QDate(2004, 5, 6), QTime(7, 8, 9), Qt::UTC));
    a->setRegistrationName("Bob Builder");
    // Set to true so that the round trip can show it is not stored.
    a->setIsDefault(true);
    return a;
}

// The top dictionary's keys and value types in file order.
std::vector<std::pair<QString, plist_type>> keysOf(const QByteArray& data)
{
    std::vector<std::pair<QString, plist_type>> out;
    plist_t root = nullptr;
    // On unreadable data root stays null and the function returns an empty list, which then fails
    // the comparison of names.
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        return out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The key is a fresh allocation that the caller frees, while the value still belongs to
        // the tree and goes with plist_free(). At the end both come back null, so the break leaves
        // nothing behind.
        plist_dict_next_item(root, it, &key, &value);
        if (!value)
            break;
        out.emplace_back(QString::fromUtf8(key), plist_get_node_type(value));
        free(key);
    }
    // The iterator is separate memory and is not released with the tree.
    free(it);
    plist_free(root);
    return out;
}

// Sets TZ for one test and puts it back.
class ScopedTimeZone
{
public:
    // The old value is read before it is overwritten. tzset() makes the C library take up the new
    // zone.
    explicit ScopedTimeZone(const char* zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // A variable that was set but empty is put back as empty; one that was not set is removed
        // again.
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    // Needed beside m_saved because qgetenv() gives an empty array both for an unset and for an
    // empty variable.
    bool m_had;
};

class AccountTest : public ::testing::Test
{
protected:
    qv::test::TestClock clock{kNow};
};

} // namespace

TEST_F(AccountTest, PropertyListHoldsTheTwentyOneKeysInOrderWithTheirTypes)
{
    const QByteArray data = fullAccount()->dataValue();
    ASSERT_TRUE(data.startsWith("bplist00"));
    const auto keys = keysOf(data);
    QStringList names;
    for (const auto& [key, type] : keys)
        names.append(key);
    // Compares order as well as content, so a new persisted field has to be added at the same
    // place in both the writer and persistedKeys().
    EXPECT_EQ(names, RZCAccount::persistedKeys());
    EXPECT_EQ(names.size(), 21);
    // fullAccount() sets it to true, so its absence is not just an omitted default.
    EXPECT_FALSE(names.contains("isDefault"));

    // The Boolean fields are among these: they are written as the integers 0 and 1, not as
    // property-list Booleans.
    const QStringList integers = {"sandboxAccount", "feedbackScore",   "deleted",
                                  "tokenError",     "tokenErrorShown", "version"};
    for (const auto& [key, type] : keys) {
        SCOPED_TRACE(key.toStdString());
        if (integers.contains(key))
            EXPECT_EQ(type, PLIST_UINT);
        else if (key == "positiveFeedbackPercent")
            EXPECT_EQ(type, PLIST_REAL);
        else if (key == "registrationDate")
            EXPECT_EQ(type, PLIST_DATE);
        else
            EXPECT_EQ(type, PLIST_STRING);
    }
    // The second look goes through the platform's own reader, for the values rather than the
    // types.
    const QVariantMap values = qv::PropertyList::fromData(data).toMap();
    EXPECT_EQ(values.value("sandboxAccount").toLongLong(), 1);
    EXPECT_EQ(values.value("tokenError").toLongLong(), 1);
    EXPECT_EQ(values.value("tokenErrorShown").toLongLong(), 0);
    // One day before 1 March 2026 is 28 February, and the text always carries its zone.
    EXPECT_EQ(values.value("tokenDownloadDateString").toString(), "2026-02-28 12:00:00 +0000");
    EXPECT_EQ(values.value("registrationDateString").toString(), "2004-05-06 07:08:09 +0000");
    // The registration date is stored twice, as a text and as a real date, and both must name the
    // same moment.
    EXPECT_EQ(values.value("registrationDate").toDateTime(),
              QDateTime(QDate(2004, 5, 6), QTime(7, 8, 9), Qt::UTC));
}

TEST_F(AccountTest, AbsentTextsAndDatesAreLeftOutWhileScalarsAlwaysAppear)
{
    // The null eIAS token is left out too, while the ID is given and therefore appears.
    RZCAccount account(QStringLiteral("ID-2"), QString());
    account.setEbayUserID("carol");
    account.setToken("legacy");
    const QVariantMap d = account.dictionaryRepresentation();
    for (const char* absent : {"refreshToken", "refreshTokenExpires", "accessToken", "accessTokenExpires",
                               "eIASToken", "tokenDownloadDateString", "registrationDate",
                               "registrationDateString", "email", "paypalAddress", "registrationName"}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(d.contains(absent));
    }
    for (const char* present :
         {"accountID", "sandboxAccount", "ebayUserID", "token", "feedbackScore", "deleted", "tokenError",
          "tokenErrorShown", "version", "positiveFeedbackPercent"}) {
        SCOPED_TRACE(present);
        EXPECT_TRUE(d.contains(present));
    }
    // The 11 absent and 10 present names make up the 21 persisted keys; the count shows that no
    // other key slipped in.
    EXPECT_EQ(d.size(), 10);
}

TEST_F(AccountTest, DataRoundTripKeepsEveryPersistedValue)
{
    const RZCAccountPtr original = fullAccount();
    const RZCAccountPtr back = RZCAccount::accountFromData(original->dataValue());
    ASSERT_NE(back, nullptr);
    // Comparing the dictionaries covers every persisted field at once, so a field that is written
    // but not read back fails here.
    EXPECT_EQ(back->dictionaryRepresentation(), original->dictionaryRepresentation());
    EXPECT_EQ(back->accountID(), "ID-1");
    EXPECT_EQ(back->tokenDownloadDate(), kNow.addDays(-1));
    EXPECT_FLOAT_EQ(back->positiveFeedbackPercent(), 99.5f);
    EXPECT_FALSE(back->isDefault()); // display state, never stored
}

TEST_F(AccountTest, ReadingTakesAnyFormatPlistBooleansAndSkipsWrongTypes)
{
    // One dictionary mixes good values with wrong ones to show that a bad entry is skipped by
    // itself and does not cost the rest of the account.
    QVariantMap d{
        {"sandboxAccount", true},  // a property-list Boolean
        {"tokenError", qint64(1)}, // the 0/1 form
        {"deleted", false},
        {"ebayUserID", "dave"},
        {"feedbackScore", QStringLiteral("12")}, // a text where a number belongs
        {"version", qint64(1)},
        {"registrationDateString", "2001-01-01 00:00:00 +0000"},
        {"registrationDate", QDateTime(QDate(2002, 2, 2), QTime(2, 2, 2), Qt::UTC)}, // the later key wins
        {"email", qint64(5)}, // a number where a text belongs
        {"unknownKey", "ignored"},
    };
    const QByteArray xml = qv::PropertyList::toData(d, qv::PropertyList::Format::Xml);
    ASSERT_TRUE(xml.startsWith("<?xml"));
    const RZCAccountPtr a = RZCAccount::accountFromData(xml);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->sandboxAccount());
    EXPECT_TRUE(a->tokenError());
    EXPECT_FALSE(a->deleted());
    EXPECT_EQ(a->ebayUserID(), "dave");
    // QVariant could turn the text "12" into 12, but the reader goes by the stored type and leaves
    // the score at 0. In the same way the number 5 does not become an email text.
    EXPECT_EQ(a->feedbackScore(), 0);
    EXPECT_TRUE(a->email().isNull());
    // QVariantMap sorts its keys and puts registrationDate before registrationDateString, so the
    // date does not win by its place in the map.
    EXPECT_EQ(a->registrationDate(), QDateTime(QDate(2002, 2, 2), QTime(2, 2, 2), Qt::UTC));
    // No ID in the data: the account keeps the new UUID it was made with.
    EXPECT_EQ(a->accountID().size(), 36);
    EXPECT_EQ(a->accountID(), a->accountID().toUpper());
    // An empty dictionary still gives an account, with an ID of its own.
    EXPECT_NE(RZCAccount::accountFromDictionary({})->accountID(), a->accountID());
}

TEST_F(AccountTest, UnreadableDataIsLoggedAndGivesNoAccount)
{
    MVSetLogLevel(1);
    // Capturing lasts until GetCapturedStderr() is called, and GoogleTest allows only one capture
    // of a stream at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(RZCAccount::accountFromData("not a property list"), nullptr);
    // This is a valid property list, but its top level is an array and not a dictionary, so it is
    // refused like the unreadable bytes.
    EXPECT_EQ(RZCAccount::accountFromData(
                  qv::PropertyList::toData(QVariantList{1}, qv::PropertyList::Format::Binary)),
              nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    MVSetLogLevel(-1);
    EXPECT_NE(log.find("ERROR: could not convert data to account: "), std::string::npos) << log;
}

TEST_F(AccountTest, DateTextsAreUtcWithTheirZoneInTheCLocale)
{
    const ScopedTimeZone zone("America/New_York");
    // An Arabic default locale can bring its own digits and separators, so the check below fails
    // if formatting follows the default.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QDateTime local(QDate(2026, 7, 1), QTime(8, 30, 15), Qt::LocalTime);
    // New York is four hours behind UTC in July, so 08:30:15 becomes 12:30:15.
    EXPECT_EQ(RZCAccount::stringFromDate(local), "2026-07-01 12:30:15 +0000");
    // The default locale belongs to the whole process and would otherwise carry over into later
    // tests.
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(RZCAccount::stringFromDate(QDateTime()).isNull());

    struct Case
    {
        const char* text;
        QDateTime expected; // invalid: unreadable
    };
    const QDateTime noon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // The readable rows all mean noon UTC: 14:00 less 2 hours, or 06:30 plus 5 hours 30. The
    // others fail for a "T" between date and time, a day that does not exist, an offset beyond a
    // day's range, or no date at all.
    const Case cases[] = {
        {"2026-03-01 12:00:00 +0000", noon},
        {"2026-03-01 14:00:00 +0200", noon},
        {"2026-03-01 14:00:00 +02:00", noon},
        {"2026-03-01 06:30:00 -0530", noon},
        {"2026-03-01 12:00:00 Z", noon},
        {"2026-03-01 12:00:00 GMT", noon},
        {"2026-03-01T12:00:00 +0000", QDateTime()},
        {"2026-02-30 12:00:00 +0000", QDateTime()},
        {"2026-03-01 12:00:00 +2500", QDateTime()},
        {"yesterday", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime read = RZCAccount::dateFromString(QString::fromLatin1(c.text));
        EXPECT_EQ(read.isValid(), c.expected.isValid());
        if (c.expected.isValid()) {
            EXPECT_EQ(read, c.expected);
            // Two QDateTime values are equal when they mean the same moment, whatever their zone,
            // so the UTC form needs a check of its own.
            EXPECT_EQ(read.timeSpec(), Qt::UTC);
        }
    }
    EXPECT_FALSE(RZCAccount::dateFromString(QString()).isValid());
}

TEST_F(AccountTest, TextsOfEarlierVersionsWithoutZoneReadAsLocalTime)
{
    const ScopedTimeZone zone("Europe/Berlin");
    // Berlin is one hour ahead of UTC in March and two in July. The offset must therefore come
    // from the date in the text and not from today's.
    EXPECT_EQ(RZCAccount::dateFromString("2026-03-01 13:00:00"),
              QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(RZCAccount::dateFromString("2026-07-01 14:00:00"),
              QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC));
    RZCAccount account;
    account.setAccessTokenExpires("2026-03-01 13:05:00");
    // 13:05 in Berlin is 12:05 UTC, 300 seconds after kNow.
    EXPECT_EQ(account.accessTokenExpirationDate(), kNow.addSecs(300));
}

TEST_F(AccountTest, TokenUpdatesFollowTheKindOfToken)
{
    struct Case
    {
        const char* name;
        std::function<void(RZCAccount&)> update;
        const char* tokenToUse;
        qint64 version;
        const char* refreshToken;
        bool hasAccessExpiry;
    };
    const QDateTime in2h = kNow.addSecs(7200);
    const QDateTime in500d = kNow.addDays(500);
    // A valid expiry marks the token as OAuth and sets version 1; without one it is a legacy token
    // with version 0. Refresh token and refresh expiry are taken only as a pair, so a token
    // without its expiry leaves the stored pair alone.
    const Case cases[] = {
        {"OAuth with refresh values",
         [&](RZCAccount& a) { a.updateAccessToken("access-2", in2h, "refresh-2", in500d); }, "access-2", 1,
         "refresh-2", true},
        {"OAuth without refresh values keeps the stored ones",
         [&](RZCAccount& a) { a.updateAccessToken("access-2", in2h); }, "access-2", 1, "refresh-1", true},
        {"OAuth with a refresh token but no expiry keeps the stored ones",
         [&](RZCAccount& a) { a.updateAccessToken("access-2", in2h, "refresh-2", QDateTime()); }, "access-2",
         1, "refresh-1", true},
        {"a legacy token replaces the access token",
         [&](RZCAccount& a) { a.updateAccessToken("legacy-2", QDateTime()); }, "legacy-2", 0, "refresh-1",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RZCAccount a(QStringLiteral("ID-3"), QString());
        a.setEbayUserID("erin");
        // Every row starts from the same OAuth state, with expiries that differ from the new ones,
        // so that kept and replaced values can be told apart.
        a.updateAccessToken("access-1", kNow.addSecs(60), "refresh-1", kNow.addDays(400));
        c.update(a);
        // An access token is preferred when there is one, so getting "legacy-2" in the last row
        // also shows that the old access token was cleared.
        EXPECT_EQ(a.tokenToUse(), c.tokenToUse);
        EXPECT_EQ(a.version(), c.version);
        EXPECT_EQ(a.refreshToken(), c.refreshToken);
        EXPECT_EQ(a.accessTokenExpirationDate().isValid(), c.hasAccessExpiry);
        if (c.version == 1) {
            // An OAuth update drops the legacy token, so no second credential stays behind.
            EXPECT_TRUE(a.token().isNull());
            EXPECT_EQ(a.accessTokenExpirationDate(), in2h);
        }
    }

    // The stored token object itself handed back changes nothing.
    RZCAccount a(QStringLiteral("ID-4"), QString());
    a.setEbayUserID("erin");
    a.updateAccessToken("access-1", kNow.addSecs(60));
    const QString expiresBefore = a.accessTokenExpires();
    // The returned QString shares its data with the stored one, and that identity, not the text,
    // makes the update stop early. The new expiry is ignored and the old one, 60 seconds ahead,
    // stays.
    a.updateAccessToken(a.accessToken(), in2h);
    EXPECT_EQ(a.accessTokenExpires(), expiresBefore);
    // An equal text that is another object is a new token.
    a.updateAccessToken(QString::fromLatin1("access-1"), in2h);
    EXPECT_EQ(a.accessTokenExpirationDate(), in2h);
}

TEST_F(AccountTest, TokenUpdateNeedsTokenUserAndAccountID)
{
    // Gives the text of the assertion, or an empty string if nothing was raised, so a missing
    // check fails the comparison as well.
    auto raised = [](const std::function<void()>& fn) {
        try {
            fn();
        } catch (const qv::AssertionFailure& e) {
            return e.text().toStdString();
        }
        return std::string();
    };
    RZCAccount named(QStringLiteral("ID-5"), QString());
    named.setEbayUserID("frank");
    EXPECT_EQ(raised([&] { named.updateAccessToken(QString(), kNow); }),
              "Invalid parameter not satisfying: inAccessToken != nil");
    // Has an ID but no user ID, so that only the second condition can be the one that fails.
    RZCAccount unnamed(QStringLiteral("ID-6"), QString());
    EXPECT_EQ(raised([&] { unnamed.updateAccessToken("t", kNow); }), "Need account name to update token");
    // Braces are needed: with round brackets this line would declare a function. An account built
    // with a null ID is left without one, and no new UUID takes its place.
    RZCAccount noID{QString(), QString()};
    noID.setEbayUserID("frank");
    EXPECT_EQ(raised([&] { noID.updateAccessToken("t", kNow); }), "Need accountID to update token");
}

TEST_F(AccountTest, TokenToUseAndValidity)
{
    struct Case
    {
        const char* accessToken;
        const char* token;
        const char* accountID;
        const char* tokenToUse;
        bool valid;
    };
    // An empty access token falls through to the legacy one just as a null one does. Validity
    // needs both a token to use and an account ID, so the last row fails in spite of its access
    // token.
    const Case cases[] = {
        {"access", "legacy", "ID", "access", true}, {"", "legacy", "ID", "legacy", true},
        {nullptr, "legacy", "ID", "legacy", true},  {"", "", "ID", "", false},
        {"access", nullptr, "", "access", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.accessToken ? c.accessToken : "(null)") + "/" +
                     (c.token ? c.token : "(null)"));
        RZCAccount a(QString::fromLatin1(c.accountID), QString());
        a.setAccessToken(c.accessToken ? QString::fromLatin1(c.accessToken) : QString());
        a.setToken(c.token ? QString::fromLatin1(c.token) : QString());
        EXPECT_EQ(a.tokenToUse(), QString::fromLatin1(c.tokenToUse));
        EXPECT_EQ(a.isValid(), c.valid);
    }
}

TEST_F(AccountTest, RefreshTokenExpiresSoonWithinFiveDays)
{
    struct Case
    {
        const char* name;
        QString expires;
        bool soon;
        bool valid;
    };
    // Five days are 432000 seconds and the limit is strict: 431999 counts as soon, 432000 does
    // not. An expired token is soon but not valid, and one whose expiry is missing or unreadable
    // is neither.
    const Case cases[] = {
        {"none stored", QString(), false, false},
        {"4 days ahead", RZCAccount::stringFromDate(kNow.addDays(4)), true, true},
        {"just under 5 days", RZCAccount::stringFromDate(kNow.addSecs(431999)), true, true},
        {"5 days ahead", RZCAccount::stringFromDate(kNow.addSecs(432000)), false, true},
        {"6 days ahead", RZCAccount::stringFromDate(kNow.addDays(6)), false, true},
        {"expired", RZCAccount::stringFromDate(kNow.addDays(-1)), true, false},
        {"unreadable", "soon", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RZCAccount a;
        // The token is present in every row, so the result depends on the expiry alone.
        a.setRefreshToken("refresh");
        a.setRefreshTokenExpires(c.expires);
        EXPECT_EQ(a.refreshTokenExpiresSoon(), c.soon);
        EXPECT_EQ(a.refreshTokenValid(), c.valid);
    }
}

TEST_F(AccountTest, TombstoneLosesItsTokensAndDatesItsDeletion)
{
    const RZCAccountPtr a = fullAccount();
    clock.advance(3600);
    a->markAsDeleted();
    EXPECT_TRUE(a->deleted());
    EXPECT_TRUE(a->token().isNull());
    EXPECT_TRUE(a->accessToken().isNull());
    EXPECT_TRUE(a->accessTokenExpires().isNull());
    EXPECT_TRUE(a->refreshToken().isNull());
    EXPECT_TRUE(a->refreshTokenExpires().isNull());
    // The deletion time goes into the token download date, and a later sign-in is compared with
    // it. Moving the clock first shows that the date is taken at the call.
    EXPECT_EQ(a->tokenDownloadDate(), kNow.addSecs(3600));
    EXPECT_FALSE(a->isValid());
    const QVariantMap d = a->dictionaryRepresentation();
    EXPECT_EQ(d.value("deleted").toLongLong(), 1);
    EXPECT_FALSE(d.contains("refreshToken"));
    // The user ID survives, so the tombstone still says whose account it was.
    EXPECT_EQ(d.value("ebayUserID").toString(), "bob");
}

TEST_F(AccountTest, DisplayValuesNameTheAccountsTrouble)
{
    struct Case
    {
        const char* name;
        bool tokenError;
        qint64 version;
        QString refreshExpires;
        bool isDefault;
        const char* errorString;
        const char* tooltip; // null: none
        RZCAccount::ErrorColor color;
    };
    const QString farAway = RZCAccount::stringFromDate(kNow.addDays(300));
    const QString soon = RZCAccount::stringFromDate(kNow.addDays(2));
    using Color = RZCAccount::ErrorColor;
    // The rows are in order of precedence, and each of the first three also meets the conditions
    // of those after it. The first, for example, has version 0, a refresh token about to expire
    // and the default flag, yet shows only the token error.
    const Case cases[] = {
        {"token error first", true, 0, soon, true, "Token Error",
         "Try to refresh the access token to fix your connection to eBay", Color::Red},
        {"legacy account", false, 0, soon, true, "Needs Upgrade",
         "Refresh the access token to upgrade your account", Color::Orange},
        {"refresh token about to expire", false, 1, soon, true, "Needs Refresh",
         "Refresh the credentials to get a new refresh token", Color::SecondaryLabel},
        {"the default account", false, 1, farAway, true, "eBay (Default)", nullptr, Color::SecondaryLabel},
        {"another account", false, 1, farAway, false, "eBay", nullptr, Color::SecondaryLabel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RZCAccount a;
        a.setTokenError(c.tokenError);
        a.setVersion(c.version);
        a.setRefreshTokenExpires(c.refreshExpires);
        a.setIsDefault(c.isDefault);
        EXPECT_EQ(a.errorString(), c.errorString);
        EXPECT_EQ(a.errorTooltipString(), c.tooltip ? QString::fromLatin1(c.tooltip) : QString());
        EXPECT_EQ(a.errorColor(), c.color);
    }

    QLocale::setDefault(QLocale::c());
    RZCAccount a;
    a.setEbayUserID("gina");
    a.setFeedbackScore(42);
    // With no percentage set, only the score is shown.
    EXPECT_EQ(a.displayString(), "gina (42)");
    EXPECT_EQ(a.feedbackString(), "42");
    a.setPositiveFeedbackPercent(98.6f);
    // 98.6 is rounded to a whole percent, which gives 99.
    EXPECT_EQ(a.feedbackString(), "99% (42)");
    EXPECT_TRUE(a.humanReadableTokenExpirationDate().isNull());
    a.setRefreshTokenExpires(farAway);
    // Only the presence of a text is checked, not its wording.
    EXPECT_FALSE(a.humanReadableTokenExpirationDate().isEmpty());
}

TEST_F(AccountTest, ChangesSignalTheFieldAndTheDisplayValuesOnce)
{
    RZCAccount a;
    int field = 0, display = 0, email = 0;
    QObject::connect(&a, &RZCAccount::tokenErrorChanged, [&] { ++field; });
    QObject::connect(&a, &RZCAccount::displayValuesChanged, [&] { ++display; });
    QObject::connect(&a, &RZCAccount::emailChanged, [&] { ++email; });
    a.setTokenError(true);
    // Setting the same value again must stay silent, so both counters remain at 1. The display
    // signal comes along because the error texts depend on this field.
    a.setTokenError(true);
    EXPECT_EQ(field, 1);
    EXPECT_EQ(display, 1);
    // A null text and an empty one differ: the property list keeps one and not the other.
    a.setEmail("");
    a.setEmail(QString());
    // Null to empty is one change and empty to null another. QString's == treats the two as equal,
    // so a setter that compared with it alone would signal neither.
    EXPECT_EQ(email, 2);
    // Bindings read the values by property name.
    EXPECT_EQ(a.property("errorString").toString(), "Token Error");
}
