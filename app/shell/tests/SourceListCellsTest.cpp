// The source-list cells: badges, spinners, the title editor, stage counts,
// the count view, screenshots for a reviewer, and a window that keeps
// handling events while a search waits on the fake Finding server.
#include "SourceListTestSupport.h"

#include <app/shell/RZCountView.h>
#include <app/shell/RZSourceListItemDelegate.h>

#include <testing/gui/Screenshot.h>
#include <testing/EventLoop.h>
#include <testing/Sync.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <thread>

using namespace qv::test;

namespace {

QString artifactPath(const QString& name)
{
    return artifactFolder() + "/" + name;
}

class SourceListCellsTest : public SourceListTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the store is used right after it. The titles are in
        // alphabetical order, so A, B and C are also the order of the rows.
        SourceListTest::SetUp();
        store->add("Antiques", "A");
        store->add("Cameras", "B");
        store->add("Desks", "C");
    }
    int saveNotices()
    {
        return m_saves;
    }
    // Call this before the action to be counted; earlier notices are not seen. The callback writes
    // to this fixture, and the observation is kept as a member beside the data it changes.
    void countSaveNotices()
    {
        m_saveObservation = qv::NotificationCenter::defaultCenter().observe(
            kRZCSearchNeedsSaveNotification, nullptr, [this](const qv::Notification& n) {
                // The title is noted only if the notice carries a search, while the counter goes
                // up for any such notice. A notice without one would show as a count larger than
                // the list.
                const auto search = qv::objectCast<RZCSearchRequest>(n.userInfo.value("searchreq"));
                if (search)
                    savedTitles.append(search->title());
                ++m_saves;
            });
    }
    QStringList savedTitles;

private:
    int m_saves = 0;
    qv::Observation m_saveObservation;
};

// Whether the colour appears anywhere in the rectangle of the image.
bool containsColor(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 8)
{
    // The loops are cut to the image, so a rectangle reaching outside it is harmless, and a null
    // one (right and bottom at -1) gives no pixel and so false. The tolerance holds for each
    // channel alone: with 8, a red of 137 accepts 129 to 145. Alpha is not compared.
    for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y)
        for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

} // namespace

// The width is the larger of 20 and the text width plus 12, then 2 more for the two sides. Text 5
// gives 17, raised to 20, so 22; text 30 gives 42, so 44.
TEST(CountBadge, IsAtLeastTwentyWideTextPlusTwelveOtherwiseWithOneMorePixelEachSide)
{
    const QRectF frame(10, 4, 60, 20);
    struct Case
    {
        qreal textWidth;
        qreal expectedWidth;
    };
    // Widths 8 and 9 lie on either side of the minimum: 8 + 12 is exactly 20 and gives 22, while 9
    // + 12 is 21 and gives 23.
    for (const Case c : {Case{5, 22}, Case{30, 44}, Case{8, 22}, Case{9, 23}}) {
        SCOPED_TRACE(c.textWidth);
        const QRectF badge = RZCountTextFieldCell::badgeRect(frame, QSizeF(c.textWidth, 14));
        EXPECT_DOUBLE_EQ(badge.width(), c.expectedWidth);
        // The height is the text's 14 and not the frame's 20; the badge is then centred in the
        // frame both ways.
        EXPECT_DOUBLE_EQ(badge.height(), 14);
        EXPECT_DOUBLE_EQ(badge.center().x(), frame.center().x());
        EXPECT_DOUBLE_EQ(badge.center().y(), frame.center().y());
    }
}

TEST(CountView, MinusOnePaintsDotsZeroNothingAndTooLargeIsRefused)
{
    RZCountView view;
    view.resize(40, 20);
    const QColor plate = QColor::fromRgbF(137 / 255.0, 153 / 255.0, 188 / 255.0);
    // The image starts transparent and the window background is left out of the render flags, so a
    // pixel with alpha 0 proves that the view painted nothing there.
    const auto render = [&] {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    EXPECT_EQ(view.countTextField()->text(), QString());
    EXPECT_EQ(render().pixelColor(20, 10).alpha(), 0);
    view.setCount(-1);
    EXPECT_EQ(view.countTextField()->text(), QStringLiteral("..."));
    // The point is near the left edge at half height. With -1 it has exactly the plate's colour,
    // and the same point is transparent again once the count is 0.
    EXPECT_EQ(render().pixelColor(3, 10), plate);
    view.setCount(12);
    EXPECT_EQ(view.countTextField()->text(), QStringLiteral("12"));
    view.setCount(0);
    EXPECT_EQ(view.countTextField()->text(), QString());
    EXPECT_EQ(render().pixelColor(3, 10).alpha(), 0);
    // The largest accepted count is one below the maximum of a 32-bit int; the maximum itself
    // throws.
    view.setCount(2147483646);
    EXPECT_EQ(view.countTextField()->text(), QStringLiteral("2147483646"));
    EXPECT_THROW(view.setCount(2147483647), std::logic_error);
}

TEST_F(SourceListCellsTest, BadgeShowsOnlyForUnreadItems)
{
    start();
    RZSearchRequestCellView* b = cell("B");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->showUnreadCount());
    // Handing over the result and counting it are separate steps here: the cell is told to recount
    // before its badge is checked.
    b->setFindResult(makeFindResult("B", {"1"}));
    b->udpateUnreadCountTextField();
    EXPECT_TRUE(b->showUnreadCount());
    EXPECT_EQ(b->unreadCount(), 1u);
    // Read elsewhere: every cell recounts on the read-mark notice.
    auto item = std::make_shared<RZCItem>();
    item->setItemID("1");
    // The mark goes straight into the read store without touching the cell. The notice below names
    // no search, and B's badge disappears on it without a further call.
    reads->markItemAsRead(*item);
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZCReadItemsReceivedFromCloudNotifiation);
    EXPECT_FALSE(b->showUnreadCount());
}

TEST_F(SourceListCellsTest, TheUnreadCountNoticeRecountsItsSearchOneTurnLater)
{
    start();
    // The result is put into the shared cache and not into the cell, so the count of 2 has to be
    // fetched by the recount itself.
    RZCFindResultCache::sharedRZCFindResultCache().setFindResult(makeFindResult("C", {"1", "2"}), "C");
    qv::NotificationCenter::defaultCenter().postNotificationName(kRZItemListControllerUnreadCountChanged,
                                                                 std::make_shared<RZSearchRequestIDObject>("C"));
    // Nothing has changed right after the post, because the recount is put off to the main
    // thread's next turn, which drainMainThread() then runs.
    EXPECT_FALSE(cell("C")->showUnreadCount());
    drainMainThread();
    EXPECT_TRUE(cell("C")->showUnreadCount());
    EXPECT_EQ(cell("C")->unreadCount(), 2u);
    EXPECT_FALSE(cell("B")->showUnreadCount());
}

TEST_F(SourceListCellsTest, SpinnerFollowsItsOwnSearchsOperations)
{
    start();
    RZSearchRequestCellView* b = cell("B");
    RZSearchRequestCellView* c = cell("C");
    const auto opB = lastOperation("B");
    const auto opC = lastOperation("C");
    TestSourceListOperations::postStarted(opB);
    TestSourceListOperations::postStarted(opC);
    EXPECT_TRUE(b->operationRunning());
    EXPECT_TRUE(c->operationRunning());

    // Another search's end, even a cancelled one, leaves B alone.
    TestSourceListOperations::postCancelled(opC);
    EXPECT_TRUE(b->operationRunning());
    EXPECT_FALSE(c->operationRunning());

    // A failed search (no result) stops its spinner and keeps the count.
    TestSourceListOperations::postEnded(opB, nullptr);
    // An end without a result clears the running state but brings nothing to count, so the badge
    // stays as it was, here hidden.
    EXPECT_FALSE(b->operationRunning());
    EXPECT_FALSE(b->showUnreadCount());

    // The item list's own run does not start it; its end with a result
    // updates the count and stops it.
    const auto itemList = TestSourceListOperations::makeOperation(
        "B", RZCMakeFindingAPIContext(QStringLiteral("RZItemTableDataSource - search: B")));
    TestSourceListOperations::postStarted(itemList);
    EXPECT_FALSE(b->operationRunning());
    TestSourceListOperations::postStarted(
        TestSourceListOperations::makeOperation("B", RZSourceListControllerFindContext()));
    EXPECT_TRUE(b->operationRunning());
    // The spinner is kept per search and not per operation: the item list's run ends B's spinner
    // although it did not start it, and the source list's own operation has not posted an end.
    TestSourceListOperations::postEnded(itemList, makeFindResult("B", {"5", "6", "7"}));
    EXPECT_FALSE(b->operationRunning());
    EXPECT_TRUE(b->showUnreadCount());
    EXPECT_EQ(b->unreadCount(), 3u);
    EXPECT_EQ(b->findResult()->items().size(), 3);
    // A result that arrives with an end notice is also stored in the shared cache under its search
    // ID, not just in the cell.
    EXPECT_TRUE(RZCFindResultCache::sharedRZCFindResultCache().findResultForSearchRequestID("B"));

    // A cell given its search takes the running state from the controller.
    TestSourceListOperations::postStarted(lastOperation("A"));
    // The start was posted before the reload, so the cell fetched afterwards has to show a state
    // it may not have witnessed itself.
    controller->reloadOutlineView();
    EXPECT_TRUE(cell("A")->operationRunning());
}

TEST_F(SourceListCellsTest, AnEmptyTitleIsRefusedAndOneLetterIsSavedWithTheNotice)
{
    // Counting begins before start(), so the 0 expected further down also shows that starting the
    // list announces no save.
    countSaveNotices();
    start();
    RZSourceListOutlineView* view = controller->outlineView();
    view->show();
    auto* delegate = qobject_cast<RZSourceListItemDelegate*>(view->itemDelegate());
    ASSERT_TRUE(delegate);
    const QModelIndex row = rowOf("B");
    QStyleOptionViewItem option;
    // The editor comes straight from the delegate, so the test decides when data moves in and out.
    // The pointer owns it and deletes it before the view, its parent, is gone.
    std::unique_ptr<QWidget> editor(delegate->createEditor(view->viewport(), option, row));
    auto* line = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_TRUE(line);
    delegate->setEditorData(line, row);
    EXPECT_EQ(line->text(), QStringLiteral("Cameras"));

    line->setText(QString());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // True means the filter swallowed the Return key, so it does not go on to commit and close the
    // editor.
    EXPECT_TRUE(delegate->eventFilter(line, &enter)); // editing does not end
    // The empty text is pushed to the model as well, since an editor can also be committed without
    // Return, for example by losing focus. This second way has to refuse it too.
    delegate->setModelData(line, controller->model(), row);
    EXPECT_EQ(store->searchRequestForSearchRequestID("B")->title(), QStringLiteral("Cameras"));
    EXPECT_EQ(saveNotices(), 0);

    // One letter is the shortest title accepted, the nearest neighbour of the refused empty one.
    line->setText("K");
    delegate->setModelData(line, controller->model(), row);
    EXPECT_EQ(store->searchRequestForSearchRequestID("B")->title(), QStringLiteral("K"));
    EXPECT_EQ(saveNotices(), 1);
    EXPECT_EQ(savedTitles, QStringList{"K"});
    EXPECT_EQ(cell("B")->text(), QStringLiteral("K"));
}

TEST_F(SourceListCellsTest, StageCountsFollowTheFavouritesAndHideAtZero)
{
    start();
    // The cell is looked up anew at each use, so a reload that replaces the cells cannot leave the
    // test with an old pointer. The result is null if the row has no stage cell.
    const auto stageCell = [&](const QString& stage) {
        return qobject_cast<RZFavoriteStageCellView*>(
            controller->existingViewForItem(controller->itemForIndex(stageRow(stage))));
    };
    ASSERT_TRUE(stageCell("Won"));
    EXPECT_TRUE(stageCell("Won")->countHidden());
    // The last argument is the end time in seconds from now; this item ended an hour ago.
    addFavorite("900", kRZCItemStageWon, -3600);
    // The change notice is sent at once, so the count can be checked without running a timer.
    favorites->sendFavoritesManagerFavoritesDidChangeNow();
    EXPECT_FALSE(stageCell("Won")->countHidden());
    EXPECT_EQ(stageCell("Won")->count(), 1);
    EXPECT_TRUE(stageCell("Lost")->countHidden());
    // A count below zero hides the number just as 0 does.
    stageCell("Lost")->setCount(-3);
    EXPECT_TRUE(stageCell("Lost")->countHidden());
}

TEST_F(SourceListCellsTest, ScreenshotShowsBothGroupsBadgesSpinnerStageCountsAndTheEditor)
{
    // Two items are in Won and none in Lost, which gives the picture one stage row with a count
    // and one without.
    addFavorite("900", kRZCItemStageWon, -3600);
    addFavorite("901", kRZCItemStageWon, -7200);
    addFavorite("902", kRZCItemStageActive, 7200);
    addFavorite("903", kRZCItemStageOutbid, 600);
    start();
    RZSourceListOutlineView* view = controller->outlineView();
    view->show();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    // Badges 0 (A), 1 (B) and 12 (C); C's search is running.
    cell("B")->setFindResult(makeFindResult("B", {"1"}));
    cell("B")->udpateUnreadCountTextField();
    QStringList twelve;
    // The IDs 100 to 111 are all different and none is marked read, so C's badge reads 12.
    for (int i = 0; i < 12; ++i)
        twelve.append(QString::number(100 + i));
    cell("C")->setFindResult(makeFindResult("C", twelve));
    cell("C")->udpateUnreadCountTextField();
    TestSourceListOperations::postStarted(lastOperation("C"));
    // B is selected because its row is not among those searched for the badge colour; the
    // highlight cannot disturb the rows that are.
    select(rowOf("B"));
    processEventsFor(50);

    QImage shot = view->grab().toImage();
    ASSERT_TRUE(shot.save(artifactPath("sourcelist.png")));
    const QColor plate = RZCountTextFieldCell::badgeColor();
    // Row rectangles are in viewport coordinates while the picture shows the whole view with its
    // frame, so they are moved over first. A row left of the view gives a null rectangle, in which
    // no colour is found.
    const auto rowRect = [&](const QModelIndex& index) {
        return view->viewport()->mapTo(view, view->visualRect(index).topLeft()).x() >= 0
                   ? QRect(view->viewport()->mapTo(view, view->visualRect(index).topLeft()),
                           view->visualRect(index).size())
                   : QRect();
    };
    const qreal ratio = shot.devicePixelRatio();
    // The picture is in device pixels and the rectangles in logical ones. With a ratio of 2, a row
    // at x 8 and 100 wide becomes x 16 and 200 wide.
    const auto scaled = [&](const QRect& r) {
        return QRect(int(r.x() * ratio), int(r.y() * ratio), int(r.width() * ratio), int(r.height() * ratio));
    };
    EXPECT_FALSE(containsColor(shot, scaled(rowRect(rowOf("A"))), plate)); // 0: no badge
    EXPECT_TRUE(containsColor(shot, scaled(rowRect(rowOf("C"))), plate));
    EXPECT_TRUE(containsColor(shot, scaled(rowRect(stageRow("Won"))), plate));
    EXPECT_FALSE(containsColor(shot, scaled(rowRect(stageRow("Lost"))), plate));
    EXPECT_TRUE(cell("C")->operationRunning());

    // A is edited only after the first picture was taken, so that one shows the plain rows and the
    // second one the editor.
    view->edit(rowOf("A"));
    processEventsFor(50);
    auto* editor = view->findChild<QLineEdit*>("searchTitleEditor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("Antiques"));
    ASSERT_TRUE(view->grab().toImage().save(artifactPath("sourcelist-editing.png")));
}

TEST_F(SourceListCellsTest, TheWindowKeepsHandlingEventsWhileAFindingAnswerIsHeld)
{
    // Requests have to leave the main thread for this test: the server holds its answers, and a
    // request made on the main thread would stop the event loop until they came.
    operations->setRunsOnQueue(true);
    std::atomic<int> asked{0};
    // The answers wait until the test lets them go, however slow the machine.
    qv::test::Gate answers;
    // Opens the gate on each way out of the test, a failed ASSERT included, so that no server
    // handler is left waiting. It is declared after the gate and is therefore destroyed before it.
    struct OpenAtEnd
    {
        qv::test::Gate& gate;
        ~OpenAtEnd() { gate.open(); }
    } openAtEnd{answers};
    server.on("POST", kFindingPath.constData(), [&](const FakeRequest&) {
        ++asked;
        answers.wait();
        return FakeResponse::text(200, "<findItemsAdvancedResponse><item><itemId>11</itemId></item>"
                                       "<item><itemId>12</itemId></item></findItemsAdvancedResponse>",
                                  "text/xml");
    });
    start();
    select(stageRow("Won"));
    ASSERT_TRUE(waitFor([&] { return controller->operationIsRunningForSearchRequestID("B"); }));
    // The answers are held; the main thread still runs its events.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    // Five ticks need the event loop to turn again and again while no answer is out; a blocked
    // main thread would give none. The limit is long for the sake of slow machines, and a quick
    // one is done after about 100 ms.
    ASSERT_TRUE(waitFor([&] { return ticks >= 5; }, 10000));
    EXPECT_TRUE(cell("B")->operationRunning());
    answers.open();
    // All three spinners must have stopped before the counters are read; otherwise a late request
    // could still change them.
    ASSERT_TRUE(waitFor([&] { return !cell("B")->operationRunning() && !cell("A")->operationRunning() &&
                                     !cell("C")->operationRunning(); },
                        10000));
    // Each answer holds the items 11 and 12, both unread.
    EXPECT_EQ(cell("B")->unreadCount(), 2u);
    // One request for each of the three searches: none was repeated while the answers were held.
    EXPECT_EQ(asked.load(), 3);
    // Confirms that the setting at the top took effect and that the ticks were not counted between
    // short blocking calls.
    EXPECT_EQ(operations->requestsOnMainThread(), 0);
    EXPECT_TRUE(controller->searchRequestIDsWithFindingOperationsRunning().isEmpty());
}

TEST_F(SourceListCellsTest, TheSelectedRowKeepsItsHighlightAndWhiteIconWhenTheCardsHaveFocus)
{
    start();
    // The list and a second widget share one window, so focus can move from one to the other while
    // the window stays the same.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    RZSourceListOutlineView* view = controller->outlineView();
    layout->addWidget(view);
    auto* cards = new QLineEdit(&window); // stands in for the card grid
    layout->addWidget(cards);
    // A desktop theme whose unfocused selection is pale, as some are: the
    // white "_selected" star would vanish on it.
    QPalette palette = view->palette();
    // The active colour is noted before the palette is changed; it is the colour expected in both
    // cases, with or without focus.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    // With the pale inactive colour in place, a row drawn in the usual unfocused way would fail
    // both the background check and the highlight check around the star.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(250, 250, 250));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(255, 255, 255));
    view->setPalette(palette);
    window.resize(420, 320);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isVisible(); }));
    const QModelIndex active = stageRow("Active");
    select(active);
    ASSERT_EQ(controller->selectedFavoriteStage(), QStringLiteral("Active"));

    struct Case
    {
        const char* name;
        QWidget* focus;
    } cases[] = {{"the list has focus", view}, {"the cards have focus", cards}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.focus->setFocus();
        processEventsFor(30);
        const QImage shot = view->viewport()->grab().toImage();
        // Whether the picture was saved is not checked: it is for looking at, and the colour
        // checks below decide the test.
        shot.save(artifactPath(QStringLiteral("sourcelist-selected-") +
                               (c.focus == view ? QStringLiteral("focused") : QStringLiteral("unfocused")) + ".png"));
        const qreal ratio = shot.devicePixelRatio();
        const QRect row = view->visualRect(active);
        // The row's background, right of the title.
        const QPoint background(int((row.right() - 4) * ratio), int(row.center().y() * ratio));
        EXPECT_TRUE(containsColor(shot, QRect(background, QSize(1, 1)), highlight))
            << shot.pixelColor(background).name().toStdString();
        // The white star stands on that highlight.
        const QRect icon(int((row.left() + 2) * ratio), int(row.top() * ratio), int(20 * ratio),
                         int(row.height() * ratio));
        EXPECT_TRUE(containsColor(shot, icon, QColor(Qt::white)));
        EXPECT_TRUE(containsColor(shot, icon, highlight));
    }
}
