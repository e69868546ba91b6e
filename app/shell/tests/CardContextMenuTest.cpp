// A right-click on a card with nothing selected, as results arrive: the click
// selects the card, the selection asks the detail pane for its first page,
// and the pane's web view (drawn through the graphics stack) joins the
// window, which makes the toolkit replace the window's native window. That
// must not happen under the click, whose delivery goes on with that native
// window and then opens the card's menu.
#include "ShellTestSupport.h"

#include <app/detail/RZItemDetailServices.h>
#include <app/detail/RZWebModule.h>
#include <app/shell/RZCollectionView.h>
#include <app/shell/RZItemListController.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCFindResultCache.h>
#include <core/searches/RZCSearchRequest.h>
#include <testing/EventLoop.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWindow>

using namespace qv::test;

namespace {

// The main window: its native window can be replaced, as the toolkit does
// when the first widget that draws through the graphics stack joins it.
class MainWindowDouble : public QWidget
{
public:
    void replaceNativeWindow()
    {
        ++replacements;
        destroy();
        create();
        show();
    }
    int replacements = 0;
};

// Pages that join their window as the web view does: the window's native
// window is replaced when they are put into it.
class GraphicsPages : public QWidget, public RZItemDetailSecondaryView
{
public:
    QWidget* widget() override { return this; }
    void loadHTMLString(const QString& html, const QUrl&) override { loaded.append(html); }
    void loadFileURL(const QUrl& url, const QUrl&) override { loaded.append(url.toString()); }
    QStringList loaded;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ParentChange)
            if (auto* top = dynamic_cast<MainWindowDouble*>(window()))
                top->replaceNativeWindow();
        return QWidget::event(e);
    }
};

class CardContextMenuTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(QStringLiteral("s-1"));
        controller = std::make_unique<RZItemListController>();
        controller->setupWithFavoritesManager(favorites, nullptr, readItems);
        window = std::make_unique<MainWindowDouble>();
        auto* layout = new QHBoxLayout(window.get());
        layout->addWidget(controller->view(), 1);
        pageView = new RZItemDetailPageView(std::make_shared<RZItemDetailServices>(), nullptr, [this](QString*) {
            pages = new GraphicsPages;
            return pages.data();
        });
        layout->addWidget(pageView);
        // As the application delegate hands the selected item to the pane.
        m_selection = qv::NotificationCenter::defaultCenter().observe(
            QStringLiteral("RZItemListControllerSelectionChanged"), nullptr, [this](const qv::Notification& n) {
                if (n.userInfo.contains(QStringLiteral("item")))
                    pageView->loadHTMLString(QStringLiteral("<p>the listing</p>"), QUrl());
            });
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(waitFor([&] { return window->isVisible() && window->windowHandle(); }));
        search = std::make_shared<RZCSearchRequest>();
        search->setSearchRequestID(QStringLiteral("s-1"));
        search->setTitle(QStringLiteral("vintage lamp"));
        qv::NotificationCenter::defaultCenter().postNotificationName(
            QStringLiteral("kRZSelectedSearchChanged"), nullptr, {{QStringLiteral("search"), qv::objectVariant(search)}});
    }
    void TearDown() override
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        processEventsFor(10);
        m_selection = {};
        controller.reset();
        window.reset();
        RZCFindResultCache::sharedRZCFindResultCache().removeFindResultForSearchRequestID(QStringLiteral("s-1"));
        ShellTest::TearDown();
    }
    void resultArrives(int count)
    {
        QList<RZCItemPtr> items;
        for (int i = 0; i < count; ++i) {
            auto item = listing(QStringLiteral("lamp-%1").arg(i), 3600 + i);
            item->setViewItemURL(QStringLiteral("https://www.ebay.com/itm/lamp-%1").arg(i));
            items.append(item);
        }
        auto result = std::make_shared<RZCFindResult>();
        result->setRequestID(QStringLiteral("s-1"));
        result->setItems(items);
        result->setResponseTimestamp(clock.now());
        controller->installFindResult(result);
    }

    std::unique_ptr<RZItemListController> controller;
    std::unique_ptr<MainWindowDouble> window;
    QPointer<RZItemDetailPageView> pageView;
    QPointer<GraphicsPages> pages;
    std::shared_ptr<RZCSearchRequest> search;

private:
    qv::Observation m_selection;
};

TEST_F(CardContextMenuTest, ARightClickThatMakesTheFirstSelectionOpensTheCardsMenuUnderTheSameWindow)
{
    // Results arrive in two installs (the model resets twice), then the
    // second card is right-clicked with nothing selected.
    resultArrives(3);
    resultArrives(24);
    RZCollectionView* grid = controller->collectionView();
    ASSERT_EQ(grid->itemModel()->rowCount(), 24);
    ASSERT_FALSE(controller->selectedItem());
    const QPoint second = grid->visualRect(grid->itemModel()->index(1, 0)).center();

    // Delivered through the window as the window system delivers it (with
    // the context-menu event at its end), and nothing queued runs meanwhile.
    QWindow* native = window->windowHandle();
    const QPoint local = grid->viewport()->mapTo(window.get(), second);
    qt_handleMouseEvent(native, local, window->mapToGlobal(local), Qt::RightButton, Qt::RightButton,
                        QEvent::MouseButtonPress, {}, 1000);

    // The click selected the card and asked for its page; the pages are made
    // after it, so the click went on with the window it came from.
    ASSERT_TRUE(controller->selectedItem());
    EXPECT_EQ(controller->selectedItem()->itemID(), QStringLiteral("lamp-1"));
    EXPECT_EQ(window->replacements, 0);
    EXPECT_TRUE(pageView->firstPageWaiting());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "the card's menu is open";
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->objectName(), QStringLiteral("openInBrowser"));

    // Copy Link acts on the card the menu was opened for.
    QPointer<QMenu> open(menu);
    menu->actions().at(1)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://www.ebay.com/itm/lamp-1"));

    // Then, from the event loop: the pages join the window and show the page.
    qt_handleMouseEvent(native, local, window->mapToGlobal(local), {}, Qt::RightButton,
                        QEvent::MouseButtonRelease, {}, 1010);
    ASSERT_TRUE(waitFor([&] { return pages && !pages->loaded.isEmpty(); }));
    EXPECT_EQ(window->replacements, 1);
    EXPECT_EQ(pages->loaded, QStringList{QStringLiteral("<p>the listing</p>")});
    EXPECT_FALSE(pageView->firstPageWaiting());

    if (open)
        open->close();

    // A later page loads at once: the pages are in the window already.
    pageView->loadHTMLString(QStringLiteral("<p>another</p>"), QUrl());
    EXPECT_EQ(pages->loaded.size(), 2);
    EXPECT_EQ(window->replacements, 1);
}

TEST_F(CardContextMenuTest, PagesAskedForBeforeTheyAreMadeShowOnlyTheLast)
{
    pageView->loadHTMLString(QStringLiteral("<p>first</p>"), QUrl());
    pageView->loadFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/pictures/page.html")),
                          QUrl::fromLocalFile(QStringLiteral("/tmp/pictures")));
    pageView->loadHTMLString(QStringLiteral("<p>last</p>"), QUrl());
    EXPECT_EQ(pages.data(), nullptr);
    ASSERT_TRUE(waitFor([&] { return pages && !pages->loaded.isEmpty(); }));
    processEventsFor(20);
    EXPECT_EQ(pages->loaded, QStringList{QStringLiteral("<p>last</p>")});
    EXPECT_EQ(window->replacements, 1);
}

} // namespace
