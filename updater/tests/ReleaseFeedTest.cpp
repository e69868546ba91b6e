/*
 * Checks three stages of looking for an update, all in memory: building the request address,
 * parsing the feed that answers it, and ordering the releases found. The address tests change one
 * property of a complete request and compare the whole query text, order and encoding included.
 * The parser tests feed small XML documents through a helper that returns whatever releases were
 * collected, even if the document breaks off. The ordering tests build releases by hand and show
 * that the leading number of the build decides, not the version string.
 */
#include <updater/MVUpdater.h>
#include <updater/MVUpdaterReleaseController.h>
#include <updater/MVUpdaterReleaseParser.h>

#include <platform/Assert.h>

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// A complete request as the starting point for the rows. System information stays off by default,
// so the address given here appears in a query only when a row switches it on.
MVUpdaterRequestInfo fullInfo()
{
    MVUpdaterRequestInfo info;
    info.displayName = QStringLiteral("Quorvane");
    info.versionInfo = QStringLiteral("2.1 (345)");
    info.bundleVersion = QStringLiteral("345");
    info.preferredLocalizations = {QStringLiteral("en")};
    info.systemVersion = QStringLiteral("12");
    info.macAddress = QByteArray::fromHex("0a1b2c3d4e5f");
    return info;
}

// Doesn't look at how the parse ended, so a malformed document returns the releases gathered up to
// the error. The list has to be fetched after parse() has run.
QList<MVUpdaterReleasePtr> parse(const QByteArray& xml)
{
    MVUpdaterReleaseParser parser(xml);
    parser.parse();
    return parser.parsedReleases();
}

// Wraps the fields in a well-formed feed with exactly one release, which is why rows built with it
// can use the first element without checking the size.
QByteArray release(const QByteArray& fields)
{
    return "<Feed><AppName>Quorvane</AppName><Releases><Release>" + fields + "</Release></Releases></Feed>";
}

} // namespace

TEST(UpdaterRequestURL, QueryItemsInOrderUnderTheirConditions)
{
    struct Row
    {
        const char* name;
        // Works on a fresh copy of the full request, so the changes of one row don't reach the
        // next.
        std::function<void(MVUpdaterRequestInfo&)> change;
        const char* query;
    };
    // The expected hash for six zero bytes. The row without an Ethernet interface expects the same
    // text as its UUID, so the hash is checked both directly and as part of an address.
    const QByteArray zeroHash = "7722745105e9e02e8f1aaf17f7b3aac5c56cd805";
    const Row rows[] = {
        {"system information off", [](MVUpdaterRequestInfo&) {},
         "GZIP=1&APPLICATION=Quorvane&APP_VERSION=2.1%20%28345%29&APP_BUNDLE_VERSION=345&APP_LANGUAGE=en"},
        {"empty build", [](MVUpdaterRequestInfo& i) { i.bundleVersion.clear(); },
         "GZIP=1&APPLICATION=Quorvane&APP_VERSION=2.1%20%28345%29&APP_LANGUAGE=en"},
        {"no localization", [](MVUpdaterRequestInfo& i) { i.preferredLocalizations.clear(); },
         "GZIP=1&APPLICATION=Quorvane&APP_VERSION=2.1%20%28345%29&APP_BUNDLE_VERSION=345&APP_LANGUAGE="
         "English"},
        {"no name, no version", [](MVUpdaterRequestInfo& i) { i.displayName.clear(), i.versionInfo.clear(); },
         "GZIP=1&APP_BUNDLE_VERSION=345&APP_LANGUAGE=en"},
        {"system information on", [](MVUpdaterRequestInfo& i) { i.includeSystemInformation = true; },
         "GZIP=1&APPLICATION=Quorvane&APP_VERSION=2.1%20%28345%29&APP_BUNDLE_VERSION=345&APP_LANGUAGE=en"
         "&SYS_VERSION=12&UUID=382900bf12782462faeb58c297154167c9ad2eef"},
        {"address lookup failing",
         [](MVUpdaterRequestInfo& i) { i.includeSystemInformation = true, i.macAddress.reset(); },
         "GZIP=1&APPLICATION=Quorvane&APP_VERSION=2.1%20%28345%29&APP_BUNDLE_VERSION=345&APP_LANGUAGE=en"
         "&SYS_VERSION=12"},
        {"no Ethernet interface",
         [](MVUpdaterRequestInfo& i) {
             // An address of zeros still counts as an address and gets a UUID. Only a failed
             // lookup, where the optional is empty, leaves the item out, as the row above shows.
             i.includeSystemInformation = true, i.macAddress = QByteArray(6, '\0');
         },
         "GZIP=1&APPLICATION=Quorvane&APP_VERSION=2.1%20%28345%29&APP_BUNDLE_VERSION=345&APP_LANGUAGE=en"
         "&SYS_VERSION=12&UUID=7722745105e9e02e8f1aaf17f7b3aac5c56cd805"},
        {"reserved characters encoded",
         [](MVUpdaterRequestInfo& i) { i.displayName = QStringLiteral("Q&A=1+ü"); },
         "GZIP=1&APPLICATION=Q%26A%3D1%2B%C3%BC&APP_VERSION=2.1%20%28345%29&APP_BUNDLE_VERSION=345&APP_"
         "LANGUAGE=en"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MVUpdaterRequestInfo info = fullInfo();
        row.change(info);
        // The address already carries a query of its own. The result must hold none of it: the new
        // items replace "old=1&x=2" while host and path stay as they were.
        const QUrl url = MVUpdater::urlByAddingParameters(
            QStringLiteral("https://feed.example/q/feed.xml?old=1&x=2"), info);
        EXPECT_EQ(url.host(), QStringLiteral("feed.example"));
        EXPECT_EQ(url.path(), QStringLiteral("/q/feed.xml"));
        // The fully encoded form keeps the percent sequences visible. "2.1 (345)" has to read
        // 2.1%20%28345%29, and in the name "Q&A=1+ü" the separators become %26, %3D and %2B, since
        // they would otherwise split or alter the item.
        EXPECT_EQ(url.query(QUrl::FullyEncoded).toStdString(), std::string(row.query));
    }
    EXPECT_EQ(MVUpdater::hashedMACAddress(QByteArray(6, '\0')).toLatin1(), zeroHash);
    // No address gives an empty hash instead of the hash of empty data.
    EXPECT_TRUE(MVUpdater::hashedMACAddress(std::nullopt).isEmpty());
}

TEST(UpdaterRequestURL, AnAddressThatIsNoURLAsserts)
{
    // An unclosed IPv6 bracket, a text with blanks and no scheme, and an empty string.
    for (const char* bad : {"http://[::1", "no scheme at all", ""}) {
        SCOPED_TRACE(bad);
        try {
            // A failed assertion arrives as an exception, so the line after this call is reached
            // only if the address was wrongly accepted.
            MVUpdater::urlByAddingParameters(QString::fromUtf8(bad), fullInfo());
            ADD_FAILURE() << "no assertion";
        } catch (const qv::AssertionFailure& e) {
            // The message has to quote the address as it was given. For the empty one it ends
            // right after the blank.
            EXPECT_EQ(e.text(), QStringLiteral("Wrong URL for updater %1").arg(QString::fromUtf8(bad)));
        }
    }
}

TEST(ReleaseParser, ReadsEveryFieldOfARelease)
{
    const QList<MVUpdaterReleasePtr> releases =
        parse("<?xml version='1.0'?><Feed><AppName>Quorvane &amp; Co</AppName><Releases><Release>"
              "<Version>2.4.1</Version><BundleVersion>412</BundleVersion><Date>2026-01-31</Date>"
              "<DownloadLink>https://downloads.example/Quorvane-2.4.1.zip</DownloadLink><IsBeta>YES</IsBeta>"
              "<ShowOnWebsite>YES</ShowOnWebsite><MinSystemVersion>11.4.2</MinSystemVersion>"
              "<Changes><![CDATA[<ul><li>one</li></ul>]]></Changes>"
              "<UpdateConditions><![CDATA[<p>free</p>]]></UpdateConditions>"
              "</Release></Releases></Feed>");
    // Fatal, since the reference below would otherwise be taken from an empty list.
    ASSERT_EQ(releases.size(), 1);
    const MVUpdaterRelease& r = *releases[0];
    EXPECT_EQ(r.applicationName, QStringLiteral("Quorvane & Co"));
    EXPECT_EQ(r.versionString, QStringLiteral("2.4.1"));
    EXPECT_EQ(r.bundleVersion, QStringLiteral("412"));
    // A date without a time means midnight in local time. The expected value is built the same
    // way, so the test doesn't depend on the time zone of the machine.
    EXPECT_EQ(r.date, QDateTime(QDate(2026, 1, 31), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(r.fileURL, QUrl(QStringLiteral("https://downloads.example/Quorvane-2.4.1.zip")));
    EXPECT_TRUE(r.isBeta);
    EXPECT_TRUE(r.showOnWebsite);
    // The extra parentheses keep the preprocessor from splitting the braces at their commas into
    // several macro arguments.
    EXPECT_EQ(r.minSystemVersion, (MVOperatingSystemVersion{11, 4, 2}));
    EXPECT_EQ(r.releaseNotes, QByteArray("<ul><li>one</li></ul>"));
    EXPECT_EQ(r.updateConditions, QByteArray("<p>free</p>"));
    // The title is put together from name, version and build, with the build in parentheses.
    EXPECT_EQ(r.title, QStringLiteral("Quorvane & Co 2.4.1 (412)"));
}

TEST(ReleaseParser, EdgeCasesOfTheVocabulary)
{
    struct Row
    {
        const char* name;
        QByteArray xml;
        // A fatal assertion inside a check leaves only that function, so the remaining rows still
        // run.
        std::function<void(const QList<MVUpdaterReleasePtr>&)> check;
    };
    const Row rows[] = {
        {"AppName after the releases",
         "<Feed><Releases><Release><Version>1</Version></Release></Releases><AppName>Late</AppName></Feed>",
         [](const auto& r) {
             // The name is read too late to reach a release that has already been parsed. The
             // title then consists of an empty name, a blank and the version, with no parentheses
             // because there is no build.
             ASSERT_EQ(r.size(), 1);
             EXPECT_TRUE(r[0]->applicationName.isEmpty());
             EXPECT_EQ(r[0]->title, QStringLiteral(" 1"));
         }},
        {"IsBeta lower case", release("<IsBeta>yes</IsBeta>"),
         [](const auto& r) { EXPECT_FALSE(r[0]->isBeta); }},
        {"IsBeta with a blank", release("<IsBeta> YES</IsBeta>"),
         [](const auto& r) { EXPECT_FALSE(r[0]->isBeta); }},
        {"last CDATA wins, text ignored",
         release("<Changes>plain<![CDATA[first]]><![CDATA[second]]></Changes>"),
         [](const auto& r) { EXPECT_EQ(r[0]->releaseNotes, QByteArray("second")); }},
        {"minimum system of two parts", release("<MinSystemVersion>10.13</MinSystemVersion>"),
         [](const auto& r) {
             // A missing third part counts as zero, so 10.13 becomes 10.13.0.
             EXPECT_EQ(r[0]->minSystemVersion, (MVOperatingSystemVersion{10, 13, 0}));
         }},
        {"no minimum system", release("<Version>1</Version>"),
         [](const auto& r) {
             EXPECT_EQ(r[0]->minSystemVersion, (MVOperatingSystemVersion{0, 0, 0}));
         }},
        {"version keeps its blanks", release("<Version> 2.0 </Version>"),
         [](const auto& r) { EXPECT_EQ(r[0]->versionString, QStringLiteral(" 2.0 ")); }},
        {"bad date and link", release("<Date>31.01.2026</Date><DownloadLink>::not a url</DownloadLink>"),
         [](const auto& r) {
             // A date in another order than year, month, day becomes an invalid date, and an
             // unusable link an empty address. The release itself is kept.
             EXPECT_FALSE(r[0]->date.isValid());
             EXPECT_TRUE(r[0]->fileURL.isEmpty());
         }},
        {"fields outside Releases dropped", "<Feed><Release><Version>9</Version></Release></Feed>",
         [](const auto& r) {
             // A release element outside the list still produces an entry, but its fields are not
             // read.
             ASSERT_EQ(r.size(), 1);
             EXPECT_TRUE(r[0]->versionString.isEmpty());
         }},
        {"malformed after two releases",
         "<Feed><Releases><Release><Version>1</Version></Release><Release><Version>2</Version></Release>"
         "<Release><Version>3</Broken>",
         [](const auto& r) {
             // At least two, because the check leaves open whether the unfinished third release is
             // also in the list. The finished ones must survive the error.
             ASSERT_GE(r.size(), 2);
             EXPECT_EQ(r[0]->versionString, QStringLiteral("1"));
             EXPECT_EQ(r[1]->versionString, QStringLiteral("2"));
         }},
        {"a document type ends the parse",
         "<?xml version='1.0'?><!DOCTYPE Feed [<!ENTITY big 'EXPANDED'>]>"
         "<Feed><Releases><Release><Version>&big;</Version></Release></Releases></Feed>",
         [](const auto& r) { EXPECT_TRUE(r.isEmpty()); }},
        {"an undeclared entity ends the parse",
         "<Feed><Releases><Release><Version>1</Version></Release><Release><Version>&x;</Version></Release>"
         "</Releases></Feed>",
         [](const auto& r) {
             // The second release was already in the list when its version failed to parse, so it
             // is counted but has no version.
             ASSERT_EQ(r.size(), 2);
             EXPECT_EQ(r[0]->versionString, QStringLiteral("1"));
             EXPECT_TRUE(r[1]->versionString.isEmpty());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.check(parse(row.xml));
    }
}

TEST(ReleaseOrder, HighestBuildFirstAndBetasOnlyForTestVersions)
{
    MVUpdaterReleaseController controller;
    QList<MVUpdaterReleasePtr> releases;
    // Builds are compared by their leading number: "1200b3" counts as 1200 and " +1300" as 1300,
    // while "abc" has no number and ends up last.
    for (const auto& [build, beta] : std::initializer_list<std::pair<const char*, bool>>{
             {"980", false}, {"1200b3", true}, {"abc", false}, {"1200", false}, {" +1300", true}}) {
        auto r = std::make_shared<MVUpdaterRelease>();
        r->bundleVersion = QString::fromLatin1(build);
        r->isBeta = beta;
        releases << r;
    }
    controller.setReleases(releases);

    const QList<MVUpdaterReleasePtr> all = controller.sortedReleases(true);
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[0]->bundleVersion, QStringLiteral(" +1300"));
    // "1200b3" and "1200" are equal in number, so the test compares numbers here and doesn't fix
    // which of the two comes first.
    EXPECT_EQ(MVUpdaterRelease::buildNumber(all[1]->bundleVersion), 1200);
    EXPECT_EQ(MVUpdaterRelease::buildNumber(all[2]->bundleVersion), 1200);
    EXPECT_EQ(all[3]->bundleVersion, QStringLiteral("980"));
    EXPECT_EQ(all[4]->bundleVersion, QStringLiteral("abc"));

    const QList<MVUpdaterReleasePtr> stable = controller.sortedReleases(false);
    // Two of the five are betas. What remains is 1200, 980 and "abc", in that order.
    ASSERT_EQ(stable.size(), 3);
    EXPECT_EQ(stable[0]->bundleVersion, QStringLiteral("1200"));
    EXPECT_EQ(stable[1]->bundleVersion, QStringLiteral("980"));

    // Each of these versions carries a letter suffix that marks a test version. The last one shows
    // that upper case counts as well.
    for (const char* v : {"2.0b1", "3.1a", "4.0pre2", "4.0PRE"})
        EXPECT_TRUE(MVUpdaterReleaseController::shouldCheckForBetaReleases(QString::fromLatin1(v))) << v;
    EXPECT_FALSE(MVUpdaterReleaseController::shouldCheckForBetaReleases(QStringLiteral("2.0")));
}

TEST(ReleaseOrder, NewerMeansAHigherBuildThanTheRunningOne)
{
    MVUpdaterRelease running;
    running.bundleVersion = QStringLiteral("345");
    MVUpdaterRelease other;
    using Order = MVUpdaterRelease::Order;
    other.bundleVersion = QStringLiteral("346");
    // Descending means that the other release has the higher build, so this is the result that
    // stands for an available update.
    EXPECT_EQ(running.compareByBundleVersion(other), Order::Descending);
    // Only the leading number counts, so 345b2 equals 345 and is not offered as newer.
    other.bundleVersion = QStringLiteral("345b2");
    EXPECT_EQ(running.compareByBundleVersion(other), Order::Same);
    other.bundleVersion = QStringLiteral("12");
    EXPECT_EQ(running.compareByBundleVersion(other), Order::Ascending);

    // The direction is the reverse of the build comparison: here a higher value in the other
    // release gives Ascending.
    running.minSystemVersion = {12, 0, 0};
    other.minSystemVersion = {12, 0, 1};
    EXPECT_EQ(running.compareByMinSystemVersion(other), Order::Ascending);
    // The major number decides first, so 11.9.9 stays below 12.0.0 although its later parts are
    // larger.
    other.minSystemVersion = {11, 9, 9};
    EXPECT_EQ(running.compareByMinSystemVersion(other), Order::Descending);
    other.minSystemVersion = {12, 0, 0};
    EXPECT_EQ(running.compareByMinSystemVersion(other), Order::Same);
}
