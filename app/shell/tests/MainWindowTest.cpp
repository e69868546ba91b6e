#include <app/shell/QuorvaneApplication.h>

#include <testing/EventLoop.h>

#include <QApplication>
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
