/*
 * Runs the program against local demo servers in a profile of its own. prepareProfile comes first:
 * it clears the demo folder, points the XDG variables into it and marks the session active. start
 * refuses to run without that mark; it swaps the keychain, the network rule and the calendar
 * store, launches the servers, reads their ports from a line of JSON and derives settings,
 * credentials and a cloud identity. The steps share one session object: stop ends its servers,
 * forgetSession also resets it, and restartInDemo takes the user's original environment from it.
 */
#include "RZDemoMode.h"

#include "RZAppDelegate.h"
#include "RZCredentialsManager.h"


#include <MVKit/MVBundle.h>
#include <MVKit/MVCloudRequestSigner.h>
#include <core/operations/RZCAuthorizeWebViewController.h>
#include <core/operations/RZCOperationManager.h>
#include <core/searches/RZCSynchronizer.h>
#include <platform/AtomicFile.h>
#include <platform/CalendarFolderStore.h>
#include <platform/KeyValueStore.h>
#include <platform/SecretSettings.h>
#include <app/detail/RZDetailPageServers.h>
#include <platform/Keychain.h>
#include <platform/LoopbackOnlyNetwork.h>
#include <platform/MemoryKeychain.h>
#include <platform/Paths.h>
#include <platform/UserDefaults.h>
#include <trading-records/MVEbayConnector.h>
#include <xml-services/MVERGetAuthorizationCodeOperation.h>
#include <xml-services/MVGenericEbayConnector.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QUuid>
#include <cstdio>

namespace {

// State shared by the functions below. active tells that the profile is prepared, not that servers
// run; servers is owned here and is null before the launch and after stop, while ports keeps its
// values after stop.
struct DemoSession
{
    bool active = false;
    QString folder;
    // The user's own XDG values, for a restart outside the demo's folders.
    QList<QPair<QByteArray, QByteArray>> originalEnvironment;
    QProcess* servers = nullptr;
    QJsonObject ports;
};

DemoSession& session()
{
    static DemoSession s;
    return s;
}

const char* const kXDGVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

QString userCacheHome()
{
    const QString configured = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative path is ignored and the default taken, as the XDG rules ask; it would otherwise
    // depend on the working directory.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.cache");
}

bool writePrivateFile(const QString& path, const QByteArray& data, QString* why)
{
    qv::Error error;
    if (!qv::writeFileAtomically(path, data, &error)) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, error.localizedDescription());
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Removes what the folder holds, but keep (a file inside it, may be empty)
// and the folders on its way. Links are removed, never followed.
bool removeAllBut(const QString& folder, const QString& keep)
{
    // The slash keeps a sibling from matching: "/c/Demo2/x" does not lie in "/c/Demo". With no
    // file to keep inside it, the folder itself goes too.
    if (keep.isEmpty() || !keep.startsWith(folder + QLatin1Char('/')))
        return QDir(folder).removeRecursively();
    // Each removal below stands to the left of "&& ok", so it still runs after an earlier one
    // failed, and the failure is remembered.
    bool ok = true;
    // Hidden lists dot files, System lists sockets and broken links. Without them such entries
    // would stay behind unnoticed.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (path == keep)
            continue;
        // Only folders on the way to keep are entered. With keep "Demo/data/x/lock", data and then
        // x are entered and lock stays, while config and cache are removed whole. A link to a
        // folder fails both folder tests and is removed as a file.
        if (!entry.isSymLink() && entry.isDir() && keep.startsWith(path + QLatin1Char('/')))
            ok = removeAllBut(path, keep) && ok;
        else if (!entry.isSymLink() && entry.isDir())
            ok = QDir(path).removeRecursively() && ok;
        else
            ok = QFile::remove(path) && ok;
    }
    return ok;
}

} // namespace

bool RZDemoMode::isActive()
{
    return session().active;
}

QString RZDemoMode::profileFolder()
{
    return session().folder;
}

QString RZDemoMode::titleMark()
{
    return isActive() ? QStringLiteral(" (Demo)") : QString();
}

QString RZDemoMode::windowTitle()
{
    return QStringLiteral("Quorvane") + titleMark();
}

QJsonObject RZDemoMode::ports()
{
    return session().ports;
}

bool RZDemoMode::prepareProfile(QString* why,
                                const std::function<bool(const QString& dataFolder, QString* keep)>& claim)
{
    DemoSession& s = session();
    const QString folder = QDir(userCacheHome()).filePath(QStringLiteral("Quorvane/Demo"));
    const QFileInfo info(folder);
    // The folder is ours: a link there is taken away, never followed.
    if (info.isSymLink())
        QFile::remove(folder);
    QString keep;
    // The claim comes before the clearing, so a second demo gives up here instead of deleting the
    // profile of one that is running. The file claim names in keep survives the clearing.
    if (claim && !claim(QDir(folder).filePath(QStringLiteral("data/")) + qv::paths::ApplicationName, &keep)) {
        *why = QStringLiteral("another demo runs in %1").arg(folder);
        return false;
    }
    if (QFileInfo(folder).exists() && !removeAllBut(folder, keep)) {
        *why = QStringLiteral("cannot clear the demo folder %1").arg(folder);
        return false;
    }
    // Read before the variables are replaced below. qgetenv gives a null array for an unset
    // variable and an empty one for a variable set to nothing; restartInDemo relies on that
    // difference.
    for (const char* name : kXDGVariables)
        s.originalEnvironment.append({name, qgetenv(name)});
    for (const QString& sub : {QStringLiteral("config"), QStringLiteral("data"), QStringLiteral("cache")}) {
        if (!QDir().mkpath(QDir(folder).filePath(sub))) {
            *why = QStringLiteral("cannot make the demo folder %1").arg(folder);
            return false;
        }
    }
    // Closing the top folder to others also closes config, data and cache inside it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Standard paths asked for from here on lie in the demo folder, and child processes inherit
    // the values. A path worked out earlier and kept would still point into the user's own
    // folders.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(folder).filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(folder).filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir(folder).filePath(QStringLiteral("cache"))));
    s.folder = folder;
    // Set last, so a preparation that fails on the way does not mark the session active.
    s.active = true;
    return true;
}

QString RZDemoMode::serversProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quorvane-demo-servers"));
}

bool RZDemoMode::isAvailable()
{
    // The path comes from the Linux proc file system and needs no QCoreApplication, unlike
    // serversProgram, so this can be asked before there is one.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return !self.isEmpty() &&
           QFileInfo(QFileInfo(self).absolutePath() + QStringLiteral("/quorvane-demo-servers")).isExecutable();
}

QStringList RZDemoMode::serversArguments()
{
    return {};
}

QVariantMap RZDemoMode::settingsForPorts(const QJsonObject& ports)
{
    const QString ebay = QStringLiteral("http://127.0.0.1:%1").arg(ports.value(QStringLiteral("ebay")).toInt());
    const QString trading = ebay + QStringLiteral("/ws/api.dll");
    const QString shopping = ebay + QStringLiteral("/shopping?");
    const QString finding = ebay + QStringLiteral("/services/search/FindingService/v1");
    // The sandbox keys get the same addresses as the real ones, so either setting leads to the
    // demo server.
    return {
        {kMVEbayAPIURLDefaultsKey, trading},
        {kMVEbaySandboxAPIURLDefaultsKey, trading},
        {kMVESAPIURLDefaultsKey, shopping},
        {kMVESSandboxAPIURLDefaultsKey, shopping},
        {kMVEFAPIURLDefaultsKey, finding},
        {kMVERAPIBaseURLDefaultsKey, ebay},
        {kMVERSandboxAPIBaseURLDefaultsKey, ebay},
        {kRZCAuthorizeRedirectHostDefaultsKey, QStringLiteral("127.0.0.1")},
        // Online while the demo's network stands: its own listener, which the
        // servers can take away while their eBay goes on answering (eBay's
        // port where they name none).
        {kRZReachabilityHostKey,
         QStringLiteral("127.0.0.1:%1")
             .arg(ports.value(QStringLiteral("reachability")).toInt() > 0
                      ? ports.value(QStringLiteral("reachability")).toInt()
                      : ports.value(QStringLiteral("ebay")).toInt())},
        {kRZCSuggestionServiceHostKey,
         QStringLiteral("127.0.0.1:%1").arg(ports.value(QStringLiteral("suggestions")).toInt())},
        {QStringLiteral("useLocalGoogleAppEngine"), true},
        {kRZCLocalCloudServerPortDefaultsKey, ports.value(QStringLiteral("cloud")).toInt()},
        {MVCloudRequestSigner::SigningKeyDefaultsKey,
         QByteArray::fromBase64(ports.value(QStringLiteral("cloudSigningKey")).toString().toLatin1())},
    };
}

bool RZDemoMode::start(QString* why)
{
    DemoSession& s = session();
    if (!s.active) {
        *why = QStringLiteral("the demo profile was not prepared");
        return false;
    }
    // Nothing of the demo reaches the user's keyring, and nothing leaves the machine.
    qv::setKeychain(std::make_shared<qv::MemoryKeychain>());
    qv::setLoopbackOnlyNetwork(true);
    // Calendar events of the demo go to the profile's folder, never to the
    // user's calendars on the session bus.
    qv::CalendarStore::setFactory([] { return std::make_shared<qv::CalendarFolderStore>(); });

    const QString program = serversProgram();
    if (!QFileInfo(program).isExecutable()) {
        *why = QStringLiteral("the demo servers are missing (%1): only a build with the tests has the demo")
                   .arg(program);
        return false;
    }
    // It has no parent: stop deletes it.
    s.servers = new QProcess;
    s.servers->setProgram(program);
    s.servers->setArguments(serversArguments());
    s.servers->setProcessChannelMode(QProcess::SeparateChannels);
    // Only standard output is read, so error output is dropped rather than collected in the
    // process object.
    s.servers->setStandardErrorFile(QProcess::nullDevice());
    s.servers->start();
    QByteArray line;
    // The servers print their line within milliseconds; a child process,
    // not the network, so waiting here at start-up is bounded and local.
    for (int i = 0; i < 100 && !line.contains('\n'); ++i) {
        // At most 100 rounds of 100 ms, about 10 s in all. A process that could not be started or
        // has died ends the wait at once, instead of running through the remaining rounds.
        if (!s.servers->waitForReadyRead(100) && s.servers->state() == QProcess::NotRunning)
            break;
        line += s.servers->readAllStandardOutput();
    }
    // Output may arrive in pieces, so just the part before the first line break is parsed. If the
    // line never came or is not JSON, the object is empty, the eBay port reads as 0 and the start
    // fails below.
    s.ports = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object();
    if (s.ports.value(QStringLiteral("ebay")).toInt() <= 0) {
        *why = QStringLiteral("the demo servers did not start");
        stop();
        return false;
    }

    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    const QVariantMap settings = settingsForPorts(s.ports);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // Secrets go to the (demo's in-memory) keychain, never the settings file.
        if (it.key() == MVCloudRequestSigner::SigningKeyDefaultsKey)
            qv::SecretSettings::setValue(it.key(), it.value().toByteArray(), defaults);
        else
            defaults.setObject(it.value(), it.key());
    }

    // The suggestion server's certificate, trusted for its https alone.
    const QString certificate = QDir(s.folder).filePath(QStringLiteral("suggestions-ca.pem"));
    // The certificate arrives as text within the JSON, but the operation manager takes a file
    // name, so it is written into the profile.
    if (!writePrivateFile(certificate, s.ports.value(QStringLiteral("suggestionsCertificate")).toString().toLatin1(), why))
        return false;
    RZCOperationManager::setSuggestionServiceCAFile(certificate);

    // The demo's credentials and their key, from the program's resources.
    const QString demoFolder = QDir(MVBundle::mainBundle().resourcePath()).filePath(QStringLiteral("demo"));
    QFile enc(QDir(demoFolder).filePath(QStringLiteral("ebay.enc")));
    QFile key(QDir(demoFolder).filePath(QStringLiteral("demo-key.der")));
    // Both files are opened before either is stored, so a missing one leaves neither the
    // credentials nor the key installed.
    if (!enc.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the demo credentials are missing in %1").arg(demoFolder);
        return false;
    }
    QDir().mkpath(qv::paths::configDir());
    if (!writePrivateFile(RZCredentialsManager::userCredentialsPath(), enc.readAll(), why))
        return false;
    // Stored under the name eBayInfoDict looks up first. The in-memory keychain must already be
    // set at this point, or the demo's key would go to the user's keyring.
    qv::SecretSettings::setValue(kRZCredentialsPrivateKeyKey, key.readAll(), defaults);
    const QString authorize = QStringLiteral("http://127.0.0.1:%1/oauth2/authorize").arg(s.ports.value(QStringLiteral("ebay")).toInt());
    // This has to precede the first eBayInfoDict, which copies the overrides into its dictionary
    // once; a later change would not be seen.
    RZCredentialsManager::setValueOverrides(
        {{QStringLiteral("OAuthAuthorizeURL"), authorize}, {QStringLiteral("sandboxOAuthAuthorizeURL"), authorize}});
    defaults.synchronize();

    // The demo's own cloud identity: without one the cloud client waits 30 s
    // for another device to bring one, and the demo would sync nothing at first.
    const auto store = qv::KeyValueStore::defaultStore();
    // An identity that is already there is kept. A new one is "DEMO-" followed by a UUID of 36
    // characters in capitals.
    if (store->stringForKey(QStringLiteral("cloudID")).isEmpty())
        store->setString(QStringLiteral("DEMO-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                         QStringLiteral("cloudID"));
    store->synchronize();

    // The demo's pictures come from its own server on the loopback address,
    // which the detail pages otherwise may not reach.
    RZDetailPageServers::allow(quint16(s.ports.value(QStringLiteral("ebay")).toInt()));
    std::fprintf(stderr, "quorvane: demo mode, profile in %s, servers on port %d\n", qPrintable(s.folder),
                 s.ports.value(QStringLiteral("ebay")).toInt());
    return true;
}

void RZDemoMode::stop()
{
    DemoSession& s = session();
    if (!s.servers)
        return;
    // The servers get 2 s to end by themselves after the terminate signal, then they are killed
    // and given 1 s more, so this blocks for about 3 s at worst.
    if (s.servers->state() != QProcess::NotRunning) {
        s.servers->terminate();
        if (!s.servers->waitForFinished(2000)) {
            s.servers->kill();
            s.servers->waitForFinished(1000);
        }
    }
    delete s.servers;
    // The null pointer makes another call return at once, which lets forgetSession call stop
    // whether or not the servers were stopped before.
    s.servers = nullptr;
}

void RZDemoMode::forgetSession()
{
    // The servers go first, because the assignment below overwrites the only pointer to their
    // process. It also drops the saved environment, so a later restartInDemo passes on the
    // variables as they are then.
    stop();
    session() = DemoSession();
}

bool RZDemoMode::restartInDemo(QString* why)
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({QStringLiteral("--demo")});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this a restart from within a demo would nest the profiles, as in
    // "Quorvane/Demo/cache/Quorvane/Demo", since the cache variable points into the demo folder.
    // Outside a demo the list is empty and the environment goes on unchanged.
    for (const auto& [name, value] : session().originalEnvironment) {
        if (value.isNull())
            environment.remove(QString::fromLatin1(name));
        else
            environment.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    }
    process.setProcessEnvironment(environment);
    // The new process is detached, so it lives on when this one ends.
    if (!process.startDetached()) {
        *why = QStringLiteral("cannot start %1").arg(process.program());
        return false;
    }
    return true;
}
