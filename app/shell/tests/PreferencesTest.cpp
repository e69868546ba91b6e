/*
 * Checks the application's preferences and its eBay credentials against files in a temporary home
 * folder. The preference tests share a fixture that resets the settings store and then makes a new
 * shared manager. Migration works on two stores, the settings and a "SharedPrefs.plist" holding
 * the done flag, and the tests pin down which of them is written when the other fails. The
 * credentials tests make an RSA key of their own, encipher a property list with it and expect the
 * manager to read it back.
 */
#include <app/shell/RZCredentialsManager.h>
#include <app/shell/RZPreferencesManager.h>
#include <core/operations/RZCoreBundle.h>

#include <platform/Assert.h>
#include <platform/DamagedFiles.h>
#include <platform/MemoryKeychain.h>
#include <platform/MainThread.h>
#include <platform/PropertyList.h>
#include <platform/SecretSettings.h>
#include <platform/UserDefaults.h>
#include <testing/SecretServiceSession.h>
#include <testing/ConnectorTestSupport.h>
#include <testing/EventLoop.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

struct PrefsFixture : ::testing::Test
{
    // A member, so it is in place before SetUp opens the settings store.
    qv::test::TempHome home;
    RZPreferencesManagerPtr prefs;

    void SetUp() override
    {
        qv::UserDefaults::resetStandard();
        MVEbayPreferencesManager::forgetSharedInstance();
        // Comes after both resets: a manager made earlier could still hold the last test's state.
        prefs = RZPreferencesManager::sharedInstance();
        ASSERT_TRUE(prefs);
    }
    void TearDown() override { MVEbayPreferencesManager::forgetSharedInstance(); }
};

} // namespace

TEST_F(PrefsFixture, TheCoreGetsTheApplicationsObject)
{
    // The two accessors have different pointer types, so the bare addresses are compared.
    EXPECT_EQ(RZCPreferencesManager::sharedInstance().get(), prefs.get());
}

TEST_F(PrefsFixture, MigrationMapsThePreviousCodesOnce)
{
    // With the defaults registered, an alert time that was never set reads as 15.
    RZCRegisterDefaultSettings();
    ASSERT_EQ(prefs->defaultCalendarAlertTime(), 15);
    // A new user has no old alarm setting.
    constexpr qint64 kAbsent = -1;
    // The old codes are alarm and tag; minutes and days are what they must become. Case{4, 5, 3,
    // 1} reads: alarm code 4 gives 5 minutes, tag 3 gives 1 day. Alarm values 30 and 3 are not
    // codes and come through unchanged.
    struct Case { qint64 alarm, minutes, tag, days; };
    for (const Case c : {Case{4, 5, 3, 1}, Case{5, 15, 5, 7}, Case{6, 60, 0, 90}, Case{7, 1440, 6, 90},
                         Case{kAbsent, 15, 0, 90}, Case{30, 30, 2, 1}, Case{3, 3, 1, 1}}) {
        SCOPED_TRACE(c.alarm);
        // Takes the done flag away with the file; otherwise only the first round would migrate.
        QFile::remove(prefs->sandboxNonSandboxSharedPrefsPath());
        auto& d = qv::UserDefaults::standard();
        // Each round is a first start: nothing of the last round's settings stays.
        d.removeObjectForKey(QStringLiteral("defaultCalendarAlertTime"));
        d.removeObjectForKey(QStringLiteral("deleteExpiredWatchedItems"));
        if (c.alarm != kAbsent)
            d.setInteger(c.alarm, QStringLiteral("kRZCalEventAlarmSettingKey"));
        else
            d.removeObjectForKey(QStringLiteral("kRZCalEventAlarmSettingKey"));
        // A tag of 0 means the key is missing, which must end as 90 days.
        if (c.tag)
            d.setInteger(c.tag, QStringLiteral("deleteExpiredAuctionsTag"));
        else
            d.removeObjectForKey(QStringLiteral("deleteExpiredAuctionsTag"));
        prefs->migrateFromPreviousRZ2Version();
        EXPECT_EQ(prefs->defaultCalendarAlertTime(), c.minutes);
        EXPECT_EQ(prefs->deleteExpiredWatchedItems(), c.days);
    }
    // A second launch leaves the settings alone and keeps the file's other keys.
    QVariantMap shared = prefs->sandboxNonSandboxSharedPrefsDictionary();
    EXPECT_TRUE(shared.value(QStringLiteral("migrationFromPreviousRZ2Done")).toBool());
    shared.insert(QStringLiteral("otherKey"), QStringLiteral("kept"));
    // The write takes the whole dictionary, so the new key is added to what was read and the flag
    // stays in it.
    ASSERT_TRUE(prefs->writeSandboxNonSandboxSharedPrefsDictionary(shared));
    qv::UserDefaults::standard().setInteger(4, QStringLiteral("kRZCalEventAlarmSettingKey"));
    prefs->migrateFromPreviousRZ2Version();
    // Still the 3 of the last round; running the migration again would have turned code 4 into 5.
    EXPECT_EQ(prefs->defaultCalendarAlertTime(), 3);
    EXPECT_EQ(prefs->sandboxNonSandboxSharedPrefsDictionary().value(QStringLiteral("otherKey")), QStringLiteral("kept"));
    QFile f(prefs->sandboxNonSandboxSharedPrefsPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The eight bytes a binary property list begins with: the rewrite kept the format.
    EXPECT_TRUE(f.read(8) == "bplist00");
}

// A "SharedPrefs.plist" that cannot be read is kept aside and reported as
// every other store is, never replaced unseen; and since only the migration
// writes it, the migration does not run again over today's settings.
TEST_F(PrefsFixture, ADamagedSharedPrefsFileIsKeptAsideAndTheMigrationDoesNotRunAgain)
{
    const QString path = prefs->sandboxNonSandboxSharedPrefsPath();
    // A sound file with the flag set, from which the truncated and the oversized rows are made.
    const QByteArray flagged =
        qv::PropertyList::toData(QVariantMap{{QStringLiteral("migrationFromPreviousRZ2Done"), true},
                                             {QStringLiteral("otherKey"), QStringLiteral("kept")}},
                                 qv::PropertyList::Format::Binary);
    struct Row
    {
        const char* label;
        std::function<bool()> write;
    };
    // The returned function keeps its own copy of the data, because the parameter is gone by the
    // time a row is written. The path is held by reference and outlives the rows.
    auto bytes = [&](QByteArray data) {
        return [&path, data] {
            QFile f(path);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
        };
    };
    const Row rows[] = {
        {"truncated", bytes(flagged.left(flagged.size() - 5))},
        {"no dictionary", bytes(qv::PropertyList::toData(QVariantList{1}, qv::PropertyList::Format::Binary))},
        {"nested behind a single-quoted attribute", bytes(qv::test::nestedArraysBehindSingleQuotes(200000))},
        {"larger than any the program writes",
         [&] { return qv::test::writeBinaryListWithGap(path, flagged, qint64(1) << 30); }},
    };
    const QDir folder = QFileInfo(path).dir();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The pattern's trailing star also matches the copies kept aside by the row before, so the
        // count of one below belongs to this row alone.
        for (const QString& old : folder.entryList({QStringLiteral("SharedPrefs.plist*")}, QDir::Files))
            QFile::remove(folder.filePath(old));
        ASSERT_TRUE(row.write());
        // Taking the list empties it, so the reports read later come from this row's migration.
        qv::takeDamagedFiles();
        // Today's setting, and the previous version's code the migration would map over it.
        prefs->setDefaultCalendarAlertTime(30);
        qv::UserDefaults::standard().setInteger(4, QStringLiteral("kRZCalEventAlarmSettingKey"));

        prefs->migrateFromPreviousRZ2Version();
        // Code 4 would have made this 5, so 30 shows that nothing was mapped.
        EXPECT_EQ(prefs->defaultCalendarAlertTime(), 30);
        const QList<qv::DamagedFile> told = qv::takeDamagedFiles();
        ASSERT_EQ(told.size(), 1);
        // The report names the original path, not that of the copy kept aside.
        EXPECT_EQ(told.first().path, path);
        EXPECT_EQ(folder.entryList({QStringLiteral("SharedPrefs.plist.damaged-*")}, QDir::Files).size(), 1);

        // The next launch finds the flag in a new file, and nothing more to report.
        prefs->migrateFromPreviousRZ2Version();
        EXPECT_EQ(prefs->defaultCalendarAlertTime(), 30);
        EXPECT_TRUE(prefs->sandboxNonSandboxSharedPrefsDictionary().value(QStringLiteral("migrationFromPreviousRZ2Done")).toBool());
        EXPECT_TRUE(qv::takeDamagedFiles().isEmpty());
    }
}

// The flag follows the settings it stands for: settings that did not reach
// the disk leave it unset, and the next launch moves them again.
TEST_F(PrefsFixture, MigrationLeavesTheFlagUnsetWhenTheSettingsWereNotWritten)
{
    auto& d = qv::UserDefaults::standard();
    d.setInteger(4, QStringLiteral("kRZCalEventAlarmSettingKey"));
    // A folder where the settings file goes: nothing can be written there.
    const QString settings = d.filePath();
    // The remove must succeed, since a folder cannot be made under the name of an existing file.
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(QDir().mkpath(settings));
    prefs->migrateFromPreviousRZ2Version();
    EXPECT_FALSE(QFile::exists(prefs->sandboxNonSandboxSharedPrefsPath()));
    EXPECT_EQ(prefs->defaultCalendarAlertTime(), 5) << "the values are there in memory";

    ASSERT_TRUE(QDir(settings).removeRecursively());
    prefs->migrateFromPreviousRZ2Version();
    const QVariantMap shared = prefs->sandboxNonSandboxSharedPrefsDictionary();
    EXPECT_TRUE(shared.value(QStringLiteral("migrationFromPreviousRZ2Done")).toBool());
    // Read from the file itself: the value in memory was 5 even after the failed write and would
    // prove nothing.
    const QVariantMap onDisk = qv::PropertyList::fromFile(settings).toMap();
    EXPECT_EQ(onDisk.value(QStringLiteral("defaultCalendarAlertTime")).toInt(), 5);
}

TEST_F(PrefsFixture, DefaultItemCount)
{
    // 300 is the count with no setting stored.
    EXPECT_EQ(prefs->defaultItemCount(), 300);
    qv::UserDefaults::standard().setInteger(50, QStringLiteral("itemPerSearchLimit"));
    EXPECT_EQ(prefs->defaultItemCount(), 50);
    qv::UserDefaults::standard().setString(QStringLiteral("abc"), QStringLiteral("itemPerSearchLimit"));
    // Text that is no number reads as 0; it does not fall back to 300.
    EXPECT_EQ(prefs->defaultItemCount(), 0);
    prefs->setItemListViewModeIdentifier(QStringLiteral("TableView"));
    EXPECT_EQ(prefs->itemListViewModeIdentifier(), QStringLiteral("TableView"));
}

TEST_F(PrefsFixture, AnEmptyCloudIDIsRefused)
{
    // Catches the assertion's own type only, so another exception would still fail the test.
    try {
        prefs->setLocalCloudID(QString());
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_EQ(e.text(), QStringLiteral("cannot save zero length cloudID"));
    }
}

TEST_F(PrefsFixture, CloudIDRoundTripThroughTheKeyring)
{
    QV_REQUIRE_SECRET_SERVICE();
    // Written and read off the window's thread; the read comes back on it.
    const auto readBack = [this] {
        std::optional<QString> id;
        prefs->readLocalCloudID([&](const QString& value) {
            EXPECT_TRUE(qv::isMainThread());
            id = value;
        });
        EXPECT_TRUE(qv::test::waitFor([&] { return id.has_value(); }));
        return id.value_or(QStringLiteral("<none>"));
    };
    prefs->setLocalCloudID(QStringLiteral("cloud-1234"));
    EXPECT_EQ(readBack(), QStringLiteral("cloud-1234"));
    // The second write has to replace the first, and a read started straight after it must already
    // see the new value.
    prefs->setLocalCloudID(QStringLiteral("cloud-5678"));
    EXPECT_EQ(readBack(), QStringLiteral("cloud-5678"));
    // The waiting read, where it belongs: off the window's thread.
    QString direct;
    ASSERT_TRUE(qv::test::runOffMainThread([&] { direct = prefs->localCloudID(); }));
    EXPECT_EQ(direct, QStringLiteral("cloud-5678"));
}

namespace {

// RSA takes only one block at a time, and PKCS#1 v1.5 padding uses at least 11 bytes of it, so the
// text is cut into pieces of k - 11 bytes. With a 1024-bit key k is 128: 300 bytes become pieces
// of 117, 117 and 66, and the result is three blocks, 384 bytes. Empty input gives an empty
// result.
QByteArray encipher(EVP_PKEY* key, const QByteArray& plain)
{
    const int k = EVP_PKEY_get_size(key);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    QByteArray out;
    for (qsizetype at = 0; at < plain.size(); at += k - 11) {
        const QByteArray part = plain.mid(at, k - 11);
        QByteArray block(k, '\0');
        // Goes in as the room in the block and comes out as the number of bytes written.
        size_t len = size_t(k);
        EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(block.data()), &len,
                         reinterpret_cast<const unsigned char*>(part.constData()), size_t(part.size()));
        out.append(block.left(qsizetype(len)));
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

// Gives the private key as unencrypted PKCS#8 in DER form, the form the manager is handed in these
// tests.
QByteArray pkcs8(EVP_PKEY* key)
{
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    unsigned char* der = nullptr;
    // With a null pointer passed in, OpenSSL allocates the buffer itself. The bytes are copied out
    // before it is freed, and the key info needs a free of its own.
    const int len = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), len);
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return bytes;
}

} // namespace

TEST(Credentials, AFileMadeForTheKeyDecryptsAndADamagedOneIsEmpty)
{
    qv::test::TempHome home;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
    // The nested list is there so that the comparison covers more than plain strings.
    const QVariantMap credentials{{QStringLiteral("AppID"), QStringLiteral("Test-App-ID")},
                                  {QStringLiteral("sandboxAppID"), QStringLiteral("Sandbox-App-ID")},
                                  {QStringLiteral("tokenScopes"), QVariantList{QStringLiteral("scope/a")}}};
    const QByteArray enciphered =
        encipher(key.get(), qv::PropertyList::toData(credentials, qv::PropertyList::Format::Xml));
    const QString path = QDir(home.path()).filePath(QStringLiteral("ebay.enc"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(enciphered);
    f.close();
    QString why;
    EXPECT_EQ(RZCredentialsManager::decryptCredentials(path, pkcs8(key.get()), &why), credentials);

    QByteArray damaged = enciphered;
    // Byte 10 lies in the first 128-byte block, and XOR with a value other than zero is sure to
    // change it.
    damaged[10] = char(damaged[10] ^ 0x55);
    // Opening with WriteOnly alone empties the file first, so nothing of the earlier content stays
    // behind.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    EXPECT_TRUE(RZCredentialsManager::decryptCredentials(path, pkcs8(key.get()), &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());

    // Installed through the command line's path: found in the configuration folder.
    QString message;
    // The sound bytes go back first, as the file on disk is still the damaged one.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(enciphered);
    f.close();
    ASSERT_TRUE(RZCredentialsManager::installCredentialsFile(path, &message)) << message.toStdString();
    EXPECT_EQ(RZCredentialsManager::credentialsPath(), RZCredentialsManager::userCredentialsPath());
    // Without the key: empty, no abort.
    qv::UserDefaults::resetStandard();
    // The enciphered file is installed at this point, but this test has installed no private key.
    RZCredentialsManager none;
    EXPECT_TRUE(none.eBayInfoDict().isEmpty());
}

TEST(Credentials, TheInstalledPrivateKeyGoesToTheKeychainAndNeverToTheSettingsFile)
{
    qv::test::TempHome home;
    auto memory = std::make_shared<qv::MemoryKeychain>();
    // Set before the key is installed, so the key lands in the object this test can look into.
    qv::setKeychain(memory);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), EVP_PKEY_free);
    const QVariantMap credentials{{QStringLiteral("AppID"), QStringLiteral("Test-App-ID")}};
    const QString encPath = QDir(home.path()).filePath(QStringLiteral("ebay.enc"));
    const QString keyPath = QDir(home.path()).filePath(QStringLiteral("key.der"));
    for (const auto& [path, bytes] : {std::pair{encPath, encipher(key.get(), qv::PropertyList::toData(
                                                                 credentials, qv::PropertyList::Format::Xml))},
                                      std::pair{keyPath, pkcs8(key.get())}}) {
        // Closed by its destructor at the end of each round, so both files are complete before the
        // installs read them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString message;
    ASSERT_TRUE(RZCredentialsManager::installCredentialsFile(encPath, &message)) << message.toStdString();
    ASSERT_TRUE(RZCredentialsManager::installPrivateKeyFile(keyPath, &message)) << message.toStdString();

    QByteArray stored;
    // Looks in the keychain directly, not through the manager, so it shows where the key really
    // went.
    ASSERT_EQ(memory->entry(qv::SecretSettings::Service, kRZCredentialsPrivateKeyKey, &stored), qv::Keychain::Success);
    EXPECT_EQ(stored, pkcs8(key.get()));
    EXPECT_FALSE(qv::PropertyList::fromFile(qv::UserDefaults::standard().filePath())
                     .toMap()
                     .contains(kRZCredentialsPrivateKeyKey));
    RZCredentialsManager manager;
    // The whole way round: the manager has to find the installed file and the stored key by
    // itself.
    EXPECT_EQ(manager.eBayInfoDict(), credentials);
    // Keychain and secret settings are shared by the process; without this, later tests would meet
    // this test's key.
    qv::SecretSettings::reset();
    qv::setKeychain(nullptr);
}
