#include <app/shell/QuorvaneApplication.h>

#include <testing/EventLoop.h>
#include <testing/gui/Screenshot.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>

TEST(MainWindow, ShowsTitleAndClosingTheLastWindowEndsTheEventLoop)
{
    QApplication::setQuitOnLastWindowClosed(true);
    auto* window = new RZMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    ASSERT_TRUE(qv::test::waitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane"));
    QTimer::singleShot(0, window, &QWidget::close);
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // a hang fails, not blocks
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(MainWindow, TheApplicationMenuOffersTheUpdateCheck)
{
    RZMainWindow window;
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    EXPECT_EQ(menus.first()->text(), QStringLiteral("Quorvane"));
    auto* check = window.findChild<QAction*>(QStringLiteral("checkForUpdates"));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->text(), QStringLiteral("Check for Updates..."));
    EXPECT_TRUE(menus.first()->menu()->actions().contains(check));
}

TEST(MainWindow, AScreenshotOfTheFreshWindowIsKept)
{
    RZMainWindow window;
    window.show();
    ASSERT_TRUE(qv::test::waitFor([&] { return window.isVisible(); }));
    const QString path = qv::test::saveScreenshot(&window, QStringLiteral("fresh-window"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(QStringLiteral("test-artifacts/shell/fresh-window.png")));
    const QImage shot(path);
    EXPECT_EQ(shot.size(), window.size());
}
