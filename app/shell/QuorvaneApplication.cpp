#include "QuorvaneApplication.h"

#include "QuorvaneCommandLine.h"

#include <MVKit/MVCloudRequestSigner.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/widgets/MVCustomizableAlert.h>
#include <updater/MVUpdater.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <cstdio>

RZMainWindow::RZMainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quorvane"));
    setObjectName(QStringLiteral("RZMainWindow"));
    auto* placeholder = new QLabel(tr("Quorvane"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    resize(1024, 700);

    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("Quorvane"));
    QAction* check = appMenu->addAction(MVLocalizedString(QStringLiteral("Check for Updates...")));
    check->setObjectName(QStringLiteral("checkForUpdates"));
    connect(check, &QAction::triggered, this,
            [] { MVUpdater::sharedUpdaterForSandboxedApp(true)->checkForUpdates(); });
}

namespace {

void nameTheApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
}

} // namespace

int quorvaneMain(int argc, char** argv)
{
    // Help and version answer before any window system is touched.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QuorvaneCommandLine commandLine;
    switch (commandLine.parse(arguments)) {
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
    case QuorvaneCommandLine::Outcome::Run:
    case QuorvaneCommandLine::Outcome::Error: // judged again without Qt's options
        break;
    }

    // Qt WebEngine refuses to start its sandbox as root.
#ifdef Q_OS_UNIX
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    QApplication app(argc, argv);
    nameTheApplication();
    if (commandLine.parse(QApplication::arguments()) != QuorvaneCommandLine::Outcome::Run) {
        std::fprintf(stderr, "quorvane: %s\nTry 'quorvane --help' for the options.\n",
                     qPrintable(commandLine.errorText()));
        return 2;
    }
    QApplication::setQuitOnLastWindowClosed(true);
    // Alert panels of the widget-free layers are shown as real dialogs.
    MVCustomizableAlert::installAsAlertPanelRunner();
    MVCloudRequestSigner::registerDefaults();

    RZMainWindow window;
    window.show();
    MVLog("Quorvane %s started", QUORVANE_VERSION);
    // Lets the window tests see the window come up without a window manager.
    if (qEnvironmentVariableIsSet("QV_REPORT_WINDOW_SHOWN"))
        QTimer::singleShot(0, &window, [&window] {
            std::fprintf(stdout, "window shown: %s\n", qPrintable(window.windowTitle()));
            std::fflush(stdout);
        });
    return app.exec();
}
