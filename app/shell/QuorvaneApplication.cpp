#include "QuorvaneApplication.h"

#include <app/controls/MVFocusRing.h>

#include "QuorvaneCommandLine.h"
#include "RZAppDelegate.h"
#include "RZCredentialsManager.h"
#include "RZDemoMode.h"
#include "RZDetailEntries.h"
#include "RZTestProbe.h"
#include "RZCollectionView.h"
#include "RZItemListController.h"
#include "RZMainWindowControls.h"
#include "RZMainWindowNotice.h"
#include "RZSingleInstance.h"
#include "RZSplitViewController.h"

#include <MVKit/MVBundle.h>
#include <MVKit/MVCloudRequestSigner.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/widgets/MVCustomizableAlert.h>
#include <updater/MVUpdater.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCKeychainAccess.h>
#include <platform/SecretSettings.h>
#include <app/resources/RZResources.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QSocketNotifier>
#include <csignal>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QWidget* panePlaceholder(const QString& name)
{
    auto* placeholder = new QWidget;
    placeholder->setObjectName(name);
    return placeholder;
}

} // namespace

RZMainWindow::RZMainWindow(QWidget* parent)
    : QMainWindow(parent), m_splitController(std::make_unique<RZSplitViewController>())
{
    setWindowTitle(RZDemoMode::windowTitle());
    setObjectName(QStringLiteral("RZMainWindow"));
    MVFocusRing::install(this);
    m_itemList = new RZItemListController(this);
    m_splitView = new RZSplitView(this);
    m_splitView->setObjectName(QStringLiteral("itemSplitView"));
    m_splitView->setSplitDelegate(m_splitController.get());
    m_splitController->setCollectionView(m_itemList->collectionView());
    m_splitView->addWidget(panePlaceholder(QStringLiteral("sourceListPlaceholder")));
    m_splitView->addWidget(m_itemList->view());
    m_splitView->addWidget(panePlaceholder(QStringLiteral("detailPanePlaceholder")));
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("mainWindowContent"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = new RZMainWindowNotice(central);
    m_notice->setSources(RZMainWindowNotice::delegateSources());
    layout->addWidget(m_notice);
    layout->addWidget(m_splitView, 1);
    setCentralWidget(central);
    resize(1280, 760);
}

void RZMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The launch has made the managers by now.
    m_notice->refresh();
}

void RZMainWindow::addHelpMenu()
{
    QMenu* helpMenu = menuBar()->addMenu(MVLocalizedString(QStringLiteral("Help")));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    QAction* demo = helpMenu->addAction(MVLocalizedString(QStringLiteral("Try the Demo…")));
    demo->setObjectName(QStringLiteral("tryTheDemo"));
    // Already the demo: a second one would clear this one's folder under it.
    demo->setEnabled(!RZDemoMode::isActive());
    demo->setVisible(RZDemoMode::isAvailable());
    connect(demo, &QAction::triggered, this, &RZMainWindow::tryTheDemo);
}

void RZMainWindow::tryTheDemo()
{
    QString why;
    if (!RZDemoMode::restartInDemo(&why)) {
        MVLog("Could not start the demo: %@", why);
        return;
    }
    // Closing the main window quits through the delegate (stores saved).
    close();
}

namespace {

int g_termPipe[2] = {-1, -1};

// SIGTERM (a session ending, `kill`) quits like closing the window, so the
// stores are written; the handler only wakes the event loop.
void onTerm(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_termPipe[1], &c, 1);
}

void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
}

} // namespace

int quorvaneSetCredentials(const QString& credentialsFile, const QString& keyFile)
{
    QString message;
    if (!credentialsFile.isEmpty()) {
        const bool ok = RZCredentialsManager::installCredentialsFile(credentialsFile, &message);
        std::fprintf(ok ? stdout : stderr, "quorvane: %s\n", qPrintable(message));
        if (!ok)
            return 1;
    }
    if (!keyFile.isEmpty()) {
        const bool ok = RZCredentialsManager::installPrivateKeyFile(keyFile, &message);
        std::fprintf(ok ? stdout : stderr, "quorvane: %s\n", qPrintable(message));
        if (!ok)
            return 1;
    }
    return 0;
}

RZMainWindow::~RZMainWindow()
{
    // The item list's view is a pane of the split view; the controller must
    // not outlive it with a dangling view.
    delete m_itemList;
    m_itemList = nullptr;
}

void RZMainWindow::setSourceListView(QWidget* view)
{
    m_splitView->replacePane(0, view);
}

void RZMainWindow::setDetailView(QWidget* view)
{
    m_splitView->replacePane(2, view);
}

namespace {

// The profile's lock, taken before anything of the profile is read or
// written; heldByAnother is set when another run has it.
std::unique_ptr<RZSingleInstance> claimProfile(const QString& dataFolder, bool* heldByAnother)
{
    auto instance = std::make_unique<RZSingleInstance>(dataFolder);
    QString why;
    switch (instance->acquire(&why)) {
    case RZSingleInstance::Lock::Acquired:
        break;
    case RZSingleInstance::Lock::HeldByAnother:
        *heldByAnother = true;
        break;
    case RZSingleInstance::Lock::Unavailable:
        std::fprintf(stderr, "quorvane: the profile cannot be locked, a second start would not be noticed: %s\n",
                     qPrintable(why));
        break;
    }
    return instance;
}

// A second start: the running one's window to the front, then this one ends.
int handOverToRunningInstance(const RZSingleInstance& instance)
{
    QString why;
    if (instance.handOver(5000, &why)) {
        std::fprintf(stdout, "quorvane: already running on this profile; its window was brought to the front\n");
        return 0;
    }
    std::fprintf(stderr, "quorvane: already running on this profile, but it did not answer (%s)\n", qPrintable(why));
    return 1;
}

// Later starts on this profile bring the window to the front.
void answerLaterStarts(RZSingleInstance& instance, QWidget& window)
{
    const bool serving = instance.serve([w = QPointer<QWidget>(&window)] {
        if (!w)
            return;
        MVLog("A second start on this profile: the window comes to the front");
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w->show();
        w->raise();
        w->activateWindow();
        // The window tests' view of it, as of the window's first showing.
        if (qEnvironmentVariableIsSet("QV_REPORT_WINDOW_SHOWN")) {
            std::fprintf(stdout, "window brought to the front: %s\n", qPrintable(w->windowTitle()));
            std::fflush(stdout);
        }
    });
    if (!serving && instance.holdsLock())
        MVLog("A second start on this profile cannot reach this one on the session bus; it will only exit");
}

// A keychain call the keyring still holds behind its prompt keeps its
// worker thread, which the queues' teardown would wait for as long as the
// prompt stays open: the process ends here instead, without that thread.
// The stores and settings were written by then.
void endWithoutHeldKeychainCalls(int status)
{
    if (RZCKeychainAccess::queuedCallsFinished() && !qv::SecretSettings::isLoading())
        return;
    MVLog("Ending with a keychain call still held by the keyring's prompt");
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

int quorvaneMain(int argc, char** argv)
{
    // Help and version answer before any window system is touched.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QuorvaneCommandLine commandLine(RZDemoMode::isAvailable());
    const QuorvaneCommandLine::Outcome outcome = commandLine.parse(arguments);
    switch (outcome) {
    case QuorvaneCommandLine::Outcome::ShowHelp: {
        QCoreApplication answer(argc, argv);
        nameTheApplication();
        commandLine.showHelp();
    }
    case QuorvaneCommandLine::Outcome::ShowVersion: {
        QCoreApplication answer(argc, argv);
        nameTheApplication();
        commandLine.showVersion();
    }
    case QuorvaneCommandLine::Outcome::SetCredentials: {
        QCoreApplication answer(argc, argv);
        nameTheApplication();
        return quorvaneSetCredentials(commandLine.credentialsFile(), commandLine.credentialsKeyFile());
    }
    case QuorvaneCommandLine::Outcome::Run:
    case QuorvaneCommandLine::Outcome::Error: // judged again without Qt's options
        break;
    }

    // The demo's profile replaces the user's folders before anything reads them.
    std::unique_ptr<RZSingleInstance> instance;
    bool profileHeldByAnother = false;
    if (outcome == QuorvaneCommandLine::Outcome::Run && commandLine.isDemo()) {
        if (!RZDemoMode::isAvailable()) {
            std::fprintf(stderr, "quorvane: this installation has no demo (no quorvane-demo-servers beside "
                                 "the program); only a build with the tests has it\n");
            return 1;
        }
        QString why;
        // A demo already running keeps its profile: it is not cleared under it.
        const bool prepared = RZDemoMode::prepareProfile(&why, [&](const QString& dataFolder, QString* keep) {
            instance = claimProfile(dataFolder, &profileHeldByAnother);
            if (instance->holdsLock())
                *keep = QDir(dataFolder).filePath(RZSingleInstance::LockFileName);
            return !profileHeldByAnother;
        });
        if (!prepared && !profileHeldByAnother) {
            std::fprintf(stderr, "quorvane: %s\n", qPrintable(why));
            return 1;
        }
    }

    // Qt WebEngine refuses to start its sandbox as root.
#ifdef Q_OS_UNIX
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    // The web engine is a module loaded with the first page, after the
    // application object: it shares its GL context only with this set first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    nameTheApplication();
    if (commandLine.parse(QApplication::arguments()) != QuorvaneCommandLine::Outcome::Run) {
        std::fprintf(stderr, "quorvane: %s\nTry 'quorvane --help' for the options.\n",
                     qPrintable(commandLine.errorText()));
        return 2;
    }
    if (!instance)
        instance = claimProfile(MVBundle::mainBundle().applicationSupportFolder(), &profileHeldByAnother);
    if (profileHeldByAnother)
        return handOverToRunningInstance(*instance);
    // The delegate quits when the main window closes, after the read marks.
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows' icon is decoded beside the launch: the first picture read
    // also loads Qt's image plugins, a few milliseconds the window need not
    // wait for. Set before the window is shown.
    std::future<QImage> windowIcon =
        std::async(std::launch::async, [] { return RZImageFileNamed(QStringLiteral("quorvane")); });
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane"));
    // Alert panels of the widget-free layers are shown as real dialogs.
    MVCustomizableAlert::installAsAlertPanelRunner();
    MVCloudRequestSigner::registerDefaults();
    if (RZDemoMode::isActive()) {
        QString why;
        if (!RZDemoMode::start(&why)) {
            std::fprintf(stderr, "quorvane: the demo cannot start: %s\n", qPrintable(why));
            return 1;
        }
    }

    RZAppDelegate::initialize();
    auto delegate = std::make_shared<RZAppDelegate>();
    delegate->awakeFromNib();
    RZCSetAppDelegate(delegate);
    RZMainWindow window;
    delegate->setWindow(&window);
    RZInstallDetailEntries();
    // Menus, tool bar and suggestions; before the launch's first selection.
    RZInstallMainWindowControls(window, *delegate);
    delegate->applicationDidFinishLaunching();
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(windowIcon.get())));
    window.show();
    answerLaterStarts(*instance, window);
    if (::pipe(g_termPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, delegate.get(), [d = delegate.get()] {
            char c;
            [[maybe_unused]] const auto n = ::read(g_termPipe[0], &c, 1);
            d->requestQuit();
        });
        std::signal(SIGTERM, onTerm);
    }
    MVLog("Quorvane %s started", QUORVANE_VERSION);
    // The end-to-end test's read-only view of the widgets (QV_TEST_PROBE only).
    RZTestProbe::startFromEnvironment(&app);
    // Lets the window tests see the window come up without a window manager.
    if (qEnvironmentVariableIsSet("QV_REPORT_WINDOW_SHOWN"))
        QTimer::singleShot(0, &window, [&window] {
            std::fprintf(stdout, "window shown: %s\n", qPrintable(window.windowTitle()));
            // Which resource folder it read: an installed copy must use its own.
            std::fprintf(stdout, "resources: %s\n", qPrintable(MVBundle::mainBundle().resourcePath()));
            std::fflush(stdout);
        });
    const int status = app.exec();
    delegate->applicationWillTerminate(); // a quit that did not come through the window
    RZCSetAppDelegate(nullptr);
    RZDemoMode::stop();
    endWithoutHeldKeychainCalls(status);
    instance.reset();
    return status;
}
