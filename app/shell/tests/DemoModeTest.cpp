// The demo's profile, its settings for the servers' ports, the loopback-only
// guard and the test probe's read-only answers.
#include <app/shell/QuorvaneCommandLine.h>
#include <app/shell/RZCredentialsManager.h>
#include <app/shell/RZDemoMode.h>
#include <app/shell/RZTestProbe.h>

#include <MVKit/MVBundle.h>
#include <MVKit/MVCloudRequestSigner.h>
#include <platform/Paths.h>
#include <platform/UserDefaults.h>
#include <testing/EventLoop.h>
#include <testing/TempHome.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// These tests run the demo's set-up and the widget probe for real and check what they leave or
// answer. The profile tests work in a temporary home and compare the folders before and after the
// profile is prepared; the settings tests feed in a small object of ports and read back a map. The
// probe tests build live widgets, send a JSON command and search the nested answer by object name,
// through this helper or a scan of their own. The last one sends the same command over a local
// socket, where a newline ends both the request and the reply.
QJsonObject findNamed(const QJsonObject& node, const QString& name)
{
    // The node itself is tried before its children, so when a name occurs twice the outermost,
    // then the earliest, is returned.
    if (node.value(QStringLiteral("name")).toString() == name)
        return node;
    for (const QJsonValue& c : node.value(QStringLiteral("children")).toArray()) {
        const QJsonObject found = findNamed(c.toObject(), name);
        // A match holds at least its own name, so an empty object from a branch means the name was
        // not there and the next child is tried.
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

TEST(DemoMode, TheCommandLineTakesDemo)
{
    QuorvaneCommandLine line;
    // The first argument stands for the program's name, as in argv.
    EXPECT_EQ(line.parse({QStringLiteral("quorvane"), QStringLiteral("--demo")}), QuorvaneCommandLine::Outcome::Run);
    EXPECT_TRUE(line.isDemo());
    // A second object is parsed, so that the demo flag of the first cannot carry over.
    QuorvaneCommandLine plain;
    EXPECT_EQ(plain.parse({QStringLiteral("quorvane")}), QuorvaneCommandLine::Outcome::Run);
    EXPECT_FALSE(plain.isDemo());
    // The help says where the credentials file's form is described.
    const QString help = plain.helpText();
    EXPECT_TRUE(help.contains(QStringLiteral("--set-credentials"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("\"YOUR OWN EBAY CREDENTIALS\" in the manual page (man quorvane)")))
        << help.toStdString();
}

TEST(DemoMode, EachStartMakesAFreshProfileAndLeavesTheUsersFoldersAlone)
{
    qv::test::TempHome home;
    // This is asked before the profile is prepared: afterwards the same call answers a folder
    // inside the demo's, and the user's own file could no longer be found through it.
    const QString userConfig = qv::paths::configDir();
    QDir().mkpath(userConfig);
    QFile mine(QDir(userConfig).filePath(QStringLiteral("Quorvane.plist")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own settings");
    mine.close();
    // What an earlier demo left behind goes.
    const QString demo = QDir(home.cacheHome()).filePath(QStringLiteral("Quorvane/Demo"));
    // The left-over lies two folders deep, so it goes only if the old profile is removed with all
    // it holds.
    QDir().mkpath(demo + QStringLiteral("/config/Quorvane"));
    QFile old(demo + QStringLiteral("/config/Quorvane/left-over"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();

    QString why;
    ASSERT_TRUE(RZDemoMode::prepareProfile(&why)) << why.toStdString();
    EXPECT_TRUE(RZDemoMode::isActive());
    EXPECT_EQ(RZDemoMode::profileFolder(), demo);
    EXPECT_FALSE(QFile::exists(demo + QStringLiteral("/config/Quorvane/left-over")));
    // The three path functions now answer from within the demo folder, which keeps later reads and
    // writes of settings, data and caches out of the user's own.
    EXPECT_TRUE(qv::paths::configDir().startsWith(demo));
    EXPECT_TRUE(qv::paths::dataDir().startsWith(demo));
    EXPECT_TRUE(qv::paths::cacheDir().startsWith(demo));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(demo).constData(), &st), 0);
    // The mask drops the file type bits. What is left must be exactly 0700: the owner may read,
    // write and enter, and nobody else may do anything.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(RZDemoMode::windowTitle(), QStringLiteral("Quorvane (Demo)"));
    // The user's own file is where it was, untouched.
    QFile again(QDir(userConfig).filePath(QStringLiteral("Quorvane.plist")));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), "the user's own settings");
}

TEST(DemoMode, ALinkInPlaceOfTheDemoFolderIsRemovedNotFollowed)
{
    qv::test::TempHome home;
    const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("precious"));
    QDir().mkpath(elsewhere);
    QFile keep(elsewhere + QStringLiteral("/keep"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // The parent folder has to exist before the link can be made in it, while the demo folder
    // itself must not, since a link cannot take a name already in use.
    QDir().mkpath(QDir(home.cacheHome()).filePath(QStringLiteral("Quorvane")));
    const QString demo = QDir(home.cacheHome()).filePath(QStringLiteral("Quorvane/Demo"));
    ASSERT_TRUE(QFile::link(elsewhere, demo));
    QString why;
    ASSERT_TRUE(RZDemoMode::prepareProfile(&why)) << why.toStdString();
    // Clearing the old profile through the link would have emptied the folder it points to, and
    // this file would be gone.
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/keep")));
    // QFileInfo looks at the entry itself here, so this tells a new folder from the old link even
    // though both could be opened as a folder.
    EXPECT_FALSE(QFileInfo(demo).isSymLink());
}

TEST(DemoMode, EveryServiceHostPointsAtTheServersPorts)
{
    // No reachability port is named here, so the reachability host falls back to the port of the
    // ebay entry, 4001. The signing key travels as base64 text, since JSON has no type for raw
    // bytes: 256 bytes become 344 characters.
    const QJsonObject ports{{QStringLiteral("ebay"), 4001},
                            {QStringLiteral("suggestions"), 4002},
                            {QStringLiteral("cloud"), 4003},
                            {QStringLiteral("cloudSigningKey"), QString::fromLatin1(QByteArray(256, 'k').toBase64())}};
    const QVariantMap s = RZDemoMode::settingsForPorts(ports);
    const QStringList urls = {QStringLiteral("eBayTradingAPIURL"),     QStringLiteral("eBayTradingSandboxAPIURL"),
                              QStringLiteral("eBayShoppingAPIURL"),    QStringLiteral("eBayShoppingSandboxAPIURL"),
                              QStringLiteral("eBayFindingAPIURL"),     QStringLiteral("eBayOAuthAPIBaseURL"),
                              QStringLiteral("eBayOAuthSandboxAPIBaseURL")};
    // A base address may stand bare or be followed by a path. The slash after the port matters:
    // without it a port such as 40010 would pass as 4001.
    for (const QString& key : urls)
        EXPECT_TRUE(s.value(key).toString().startsWith(QStringLiteral("http://127.0.0.1:4001/")) ||
                    s.value(key).toString() == QStringLiteral("http://127.0.0.1:4001"))
            << key.toStdString() << " " << s.value(key).toString().toStdString();
    EXPECT_EQ(s.value(QStringLiteral("eBayTradingAPIURL")).toString(), QStringLiteral("http://127.0.0.1:4001/ws/api.dll"));
    EXPECT_EQ(s.value(QStringLiteral("authorizeRedirectHost")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.value(QStringLiteral("RZCSuggestionServiceHost")).toString(), QStringLiteral("127.0.0.1:4002"));
    EXPECT_EQ(s.value(QStringLiteral("reachabilityHost")).toString(), QStringLiteral("127.0.0.1:4001"));
    EXPECT_TRUE(s.value(QStringLiteral("useLocalGoogleAppEngine")).toBool());
    // The cloud server is given as a bare port number beside a switch for the local server, unlike
    // the other services, which get a URL or a host with its port.
    EXPECT_EQ(s.value(QStringLiteral("RZCLocalCloudServerPort")).toInt(), 4003);
    // The setting holds the decoded bytes, not the base64 text that came in.
    EXPECT_EQ(s.value(MVCloudRequestSigner::SigningKeyDefaultsKey).toByteArray(), QByteArray(256, 'k'));
}

// The program watches the servers' own reachability listener when they name
// one, which the road closes to take the network away.
TEST(DemoMode, TheReachabilityHostIsTheServersListener)
{
    QJsonObject ports{{QStringLiteral("ebay"), 4001}, {QStringLiteral("reachability"), 4004}};
    // With both ports present the listener's own 4004 wins over 4001.
    EXPECT_EQ(RZDemoMode::settingsForPorts(ports).value(QStringLiteral("reachabilityHost")).toString(),
              QStringLiteral("127.0.0.1:4004"));
}

TEST(DemoMode, TheBuildTimeCredentialsDecryptWithTheDemoKey)
{
    // The key and the encrypted file are read from the bundle's resources, so the build must have
    // put both there before this test can pass.
    const QString folder = QDir(MVBundle::mainBundle().resourcePath()).filePath(QStringLiteral("demo"));
    QFile key(QDir(folder).filePath(QStringLiteral("demo-key.der")));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly)) << folder.toStdString();
    QString why;
    // The file is handed over by path but the key by its contents. An empty map means failure,
    // with the reason in the string, so it is checked before any single entry.
    const QVariantMap dict =
        RZCredentialsManager::decryptCredentials(QDir(folder).filePath(QStringLiteral("ebay.enc")), key.readAll(), &why);
    ASSERT_FALSE(dict.isEmpty()) << why.toStdString();
    for (const char* k : {"AppID", "CertID", "DevID", "Runame", "OAuthAuthorizeURL", "sandboxAppID", "tokenScopes"})
        EXPECT_TRUE(dict.contains(QString::fromLatin1(k))) << k;
    // The port is left open: only the host is fixed, so that signing in during the demo stays on
    // this machine.
    EXPECT_TRUE(dict.value(QStringLiteral("OAuthAuthorizeURL")).toString().startsWith(QStringLiteral("http://127.0.0.1")));
}

TEST(TestProbe, AnswersTheWidgetTreeWithoutPasswordsOrTokens)
{
    QWidget window;
    window.setObjectName(QStringLiteral("probeWindow"));
    window.setWindowTitle(QStringLiteral("Probe"));
    // The layout gives the widgets it takes to the window, which makes them children in the
    // probe's tree and has them deleted with the window.
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("No items available."));
    label->setObjectName(QStringLiteral("emptyLabel"));
    auto* button = new QPushButton(QStringLiteral("Add"));
    button->setObjectName(QStringLiteral("addButton"));
    auto* password = new QLineEdit(QStringLiteral("hunter2"));
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    // An ordinary label, so no echo mode marks its text as private, as it does for the password
    // field.
    auto* token = new QLabel(QStringLiteral("v^1.1#i^1#f^0#p^3#r^1#I^3#t^Ul4xMF85OjNBRTY2OUVFQkUw"));
    token->setObjectName(QStringLiteral("token"));
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(password),
                       static_cast<QWidget*>(token)})
        layout->addWidget(w);
    window.show();

    const QJsonObject tree = RZTestProbe::answer(R"({"cmd":"tree"})");
    QJsonObject me;
    // The answer lists the windows of the whole process, so this one is picked out by its name.
    for (const QJsonValue& w : tree.value(QStringLiteral("windows")).toArray())
        if (w[QStringLiteral("name")] == QStringLiteral("probeWindow"))
            me = w.toObject();
    ASSERT_FALSE(me.isEmpty());
    EXPECT_EQ(me.value(QStringLiteral("title")).toString(), QStringLiteral("Probe"));
    const QJsonObject l = findNamed(me, QStringLiteral("emptyLabel"));
    EXPECT_EQ(l.value(QStringLiteral("text")).toString(), QStringLiteral("No items available."));
    EXPECT_EQ(l.value(QStringLiteral("class")).toString(), QStringLiteral("QLabel"));
    EXPECT_TRUE(l.value(QStringLiteral("visible")).toBool());
    // A missing geometry would read as 0, so this fails for an absent value as well as for an
    // empty width.
    EXPECT_GT(l.value(QStringLiteral("geometry"))[QStringLiteral("w")].toInt(), 0);
    EXPECT_EQ(findNamed(me, QStringLiteral("addButton")).value(QStringLiteral("text")).toString(), QStringLiteral("Add"));
    // The two secrets are treated differently: the password field has no text entry at all, while
    // the token keeps the entry with a placeholder in it.
    EXPECT_FALSE(findNamed(me, QStringLiteral("password")).contains(QStringLiteral("text")));
    EXPECT_EQ(findNamed(me, QStringLiteral("token")).value(QStringLiteral("text")).toString(), QStringLiteral("<hidden>"));
    // The whole answer is searched as well, in case the password turns up under some other entry
    // or in another widget.
    EXPECT_FALSE(QJsonDocument(tree).toJson().contains("hunter2"));

    // With no format named the picture comes as PNG, in base64 so that it fits in JSON.
    const QJsonObject grab = RZTestProbe::answer(R"({"cmd":"grab","window":"probeWindow"})");
    const QImage png = QImage::fromData(QByteArray::fromBase64(grab.value(QStringLiteral("png")).toString().toLatin1()), "PNG");
    EXPECT_FALSE(png.isNull());
    const QJsonObject raw = RZTestProbe::answer(R"({"cmd":"grab","window":"probeWindow","format":"ppm"})");
    const QByteArray ppm = QByteArray::fromBase64(raw.value(QStringLiteral("ppm")).toString().toLatin1());
    // P6 is the mark that opens a binary PPM file.
    EXPECT_TRUE(ppm.startsWith("P6")) << ppm.left(20).toStdString();
    // Both formats must show the same window at the same size, and a PPM that cannot be decoded
    // has an empty size and fails here too.
    EXPECT_EQ(QImage::fromData(ppm, "PPM").size(), png.size());
    EXPECT_TRUE(RZTestProbe::answer(R"({"cmd":"grab","window":"nothing"})").contains(QStringLiteral("error")));
    // A command that would act on the window is answered with an error, as is an unknown window.
    EXPECT_TRUE(RZTestProbe::answer(R"({"cmd":"click"})").contains(QStringLiteral("error")));
    // Ordinary long texts must stay readable: a listing's title and a picture's address on this
    // machine are not to be taken for tokens.
    EXPECT_FALSE(RZTestProbe::looksSecret(QStringLiteral("Vintage Brass Desk Lamp with Green Glass Shade")));
    EXPECT_FALSE(RZTestProbe::looksSecret(QStringLiteral("http://127.0.0.1:4001/pictures/1.png")));
}

TEST(TestProbe, AnswersWhereTheMenusItemsAreAndTheirKeys)
{
    // The road opens menus by clicks: it needs the items' places.
    QMainWindow window;
    window.setObjectName(QStringLiteral("menuWindow"));
    QMenu* app = window.menuBar()->addMenu(QStringLiteral("Quorvane"));
    QAction* prefs = app->addAction(QStringLiteral("Preferences..."));
    prefs->setObjectName(QStringLiteral("openPreferences"));
    QAction* quit = app->addAction(QStringLiteral("Quit Quorvane"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    window.resize(400, 300);
    window.show();
    // Unlike exec(), popup() returns at once, so the test can go on and question the probe while
    // the menu is open.
    app->popup(window.mapToGlobal(QPoint(10, 30)));
    ASSERT_TRUE(qv::test::waitFor([app] { return app->isVisible(); }, 5000));

    QJsonObject barAction, prefsAction, quitAction;
    // A std::function is used because the lambda has to call itself for the children, which a
    // plain auto lambda cannot do by its own name.
    const std::function<void(const QJsonObject&)> scan = [&](const QJsonObject& w) {
        for (const QJsonValue& a : w.value(QStringLiteral("actions")).toArray()) {
            // The class is compared too, so that only the entry in the menu bar counts, whichever
            // other widget might list an action with that text.
            if (a[QStringLiteral("text")] == QStringLiteral("Quorvane") && w[QStringLiteral("class")] == QStringLiteral("QMenuBar"))
                barAction = a.toObject();
            if (a[QStringLiteral("name")] == QStringLiteral("openPreferences"))
                prefsAction = a.toObject();
            if (a[QStringLiteral("name")] == QStringLiteral("quit"))
                quitAction = a.toObject();
        }
        for (const QJsonValue& c : w.value(QStringLiteral("children")).toArray())
            scan(c.toObject());
    };
    for (const QJsonValue& w : RZTestProbe::answer(R"({"cmd":"tree"})").value(QStringLiteral("windows")).toArray())
        scan(w.toObject());
    // The action's rectangle is relative to the menu bar, so its corner is mapped to the screen
    // before it is compared with the probe's answer.
    const QRect bar = app->menuAction() ? window.menuBar()->actionGeometry(app->menuAction()) : QRect();
    // A missing geometry would read as x 0 and could match by chance, so its presence is required
    // first.
    ASSERT_TRUE(barAction.contains(QStringLiteral("geometry")));
    EXPECT_EQ(barAction[QStringLiteral("geometry")][QStringLiteral("x")].toInt(), window.menuBar()->mapToGlobal(bar.topLeft()).x());
    // Only the corner needs mapping to the screen; the size is the same in either system.
    const QRect item(app->mapToGlobal(app->actionGeometry(prefs).topLeft()), app->actionGeometry(prefs).size());
    EXPECT_EQ(prefsAction[QStringLiteral("geometry")][QStringLiteral("y")].toInt(), item.y());
    EXPECT_EQ(prefsAction[QStringLiteral("geometry")][QStringLiteral("h")].toInt(), item.height());
    // An action without keys has no shortcut entry at all, rather than an empty one.
    EXPECT_FALSE(prefsAction.contains(QStringLiteral("shortcut")));
    EXPECT_EQ(quitAction[QStringLiteral("shortcut")].toString(), QStringLiteral("Ctrl+Q"));
    app->hide();
}

TEST(TestProbe, ListensOnASocketOnlyItsOwnerMayOpen)
{
    qv::test::TempHome home;
    const QString path = QDir(home.path()).filePath(QStringLiteral("probe.sock"));
    RZTestProbe probe;
    ASSERT_TRUE(probe.listen(path));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask covers the group's and everyone else's bits: 0600 passes, while 0660 would leave
    // 0060 and fail.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    // The newline tells the probe that the command is complete.
    socket.write("{\"cmd\":\"tree\"}\n");
    QByteArray answer;
    // The probe and this client share one thread, so the event loop has to run for the probe to
    // accept and answer; merely waiting on the socket would not do that. The reply may come in
    // pieces, which are joined until one ends in a newline, and the count of rounds keeps a silent
    // probe from hanging the test.
    for (int i = 0; i < 100 && !answer.endsWith('\n'); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForReadyRead(20);
        answer += socket.readAll();
    }
    // A reply cut short does not parse, giving an empty object without windows, so a timeout fails
    // here and prints what did arrive.
    EXPECT_TRUE(QJsonDocument::fromJson(answer).object().contains(QStringLiteral("windows"))) << answer.constData();
}
