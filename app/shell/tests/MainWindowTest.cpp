/*
 * Drives a real main window through its life: shown, drawn, filled with panes and closed. Each
 * test builds its own window and waits until it is visible before relying on the event loop, the
 * picture or the pane widths. The pane test starts from the placeholders and then swaps in real
 * views, so the widths measured first serve as the yardstick after the first swap.
 */
#include <app/shell/QuorvaneApplication.h>
#include <app/shell/RZItemListController.h>
#include <app/shell/RZItemView.h>
#include <app/shell/RZSplitViewController.h>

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
    // On the heap because WA_DeleteOnClose deletes the window when it closes; a stack object would
    // be destroyed twice.
    auto* window = new RZMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    ASSERT_TRUE(qv::test::waitFor([&] { return window->isVisible(); }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quorvane"));
    // The zero timer fires only once events are processed, so the close happens inside exec() and
    // the last-window rule ends it with 0.
    QTimer::singleShot(0, window, &QWidget::close);
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); }); // a hang fails, not blocks
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(MainWindow, AScreenshotOfTheFreshWindowIsKept)
{
    RZMainWindow window;
    window.show();
    ASSERT_TRUE(qv::test::waitFor([&] { return window.isVisible(); }));
    const QString path = qv::test::saveScreenshot(&window, QStringLiteral("fresh-window"));
    // Stops here on an empty path, since the checks below need a file to load.
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.endsWith(QStringLiteral("test-artifacts/shell/fresh-window.png")));
    const QImage shot(path);
    EXPECT_EQ(shot.size(), window.size());
}

TEST(MainWindow, HoldsSourceListItemListAndDetailPaneInTheSplitView)
{
    RZMainWindow window;
    RZSplitView* split = window.splitView();
    ASSERT_TRUE(split);
    ASSERT_EQ(split->count(), 3);
    EXPECT_EQ(split->widget(0)->objectName(), QStringLiteral("sourceListPlaceholder"));
    EXPECT_EQ(split->widget(1), window.itemListController()->view());
    EXPECT_EQ(split->widget(2)->objectName(), QStringLiteral("detailPanePlaceholder"));
    window.show();
    ASSERT_TRUE(qv::test::waitFor([&] { return window.isVisible(); }));
    // Read after the show, and kept to compare with the widths after the swap.
    const QList<double> lengths = split->paneLengths();
    EXPECT_EQ(lengths.at(0), 200);
    // Two whole card columns at the window's first width.
    EXPECT_EQ(lengths.at(1), window.splitViewController()->itemListWidthForColumns(2, RZItemView::cardSize().width()));

    auto* sourceList = new QWidget;
    sourceList->setObjectName(QStringLiteral("sourceList"));
    window.setSourceListView(sourceList);
    EXPECT_EQ(split->widget(0), sourceList);
    // The new view takes over the old one's width: 200 stays 200, though a bare QWidget has no
    // size hint of its own.
    EXPECT_EQ(split->paneLengths(), lengths);
    auto* detail = new QWidget;
    window.setDetailView(detail);
    EXPECT_EQ(split->widget(2), detail);
}
