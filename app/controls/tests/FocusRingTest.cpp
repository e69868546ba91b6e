/*
 * Checks that the focus ring is painted in full around a widget that fills its container, by
 * counting highlight-coloured pixels in a grab of the window. Each case builds a container with a
 * child to focus and puts it beside a plain list. The count must be zero while that list has focus
 * and high once the child has it. Focus needs an active window, so the test waits for activation
 * first.
 */
#include <app/controls/MVFocusRing.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// Pixels in the highlight colour in the band just outside the widget.
int ringPixels(QWidget* window, QWidget* widget)
{
    // In window coordinates, because the grab below shows the whole window.
    const QRect edge(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor highlight = window->palette().color(QPalette::Active, QPalette::Highlight);
    int count = 0;
    // For a 200 x 100 widget the band holds 206 * 106 - 200 * 100 = 1836 pixels.
    const QRect band = edge.adjusted(-3, -3, 3, 3);
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x) {
            // The widget's own pixels are skipped, so a highlighted row inside it can't be taken
            // for the ring.
            if (edge.contains(x, y) || !image.rect().contains(x, y))
                continue;
            // The differences of the three channels are summed, so slightly blended pixels still
            // count: 30 + 30 + 29 = 89 does, 90 does not.
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - highlight.red()) + qAbs(c.green() - highlight.green()) +
                    qAbs(c.blue() - highlight.blue()) < 90)
                ++count;
        }
    return count;
}

} // namespace

// A widget that fills its parent (a stacked page, a splitter pane) still
// shows the ring: it is not clipped away by that parent.
TEST(FocusRingTest, AWidgetThatFillsItsParentShowsTheRingAroundIt)
{
    struct Case {
        const char* name;
        // Returns the container for the layout and hands back the child to focus through the
        // second argument.
        QWidget* (*make)(QWidget* window, QWidget** focused);
    };
    const Case cases[] = {
        {"stacked page",
         [](QWidget* window, QWidget** focused) -> QWidget* {
             auto* stack = new QStackedWidget(window);
             auto* list = new QListWidget;
             list->addItem(QStringLiteral("one"));
             stack->addWidget(list);
             *focused = list;
             return stack;
         }},
        {"splitter pane",
         [](QWidget* window, QWidget** focused) -> QWidget* {
             auto* splitter = new QSplitter(window);
             auto* tree = new QTreeWidget;
             splitter->addWidget(tree);
             splitter->addWidget(new QListWidget);
             *focused = tree;
             return splitter;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* before = new QListWidget;
        layout->addWidget(before);
        QWidget* focused = nullptr;
        layout->addWidget(c.make(&window, &focused));
        MVFocusRing::install(&window);
        window.resize(500, 300);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // Zero here shows that the highlight pixels counted later come from the focus change.
        before->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == before; }));
        EXPECT_EQ(ringPixels(&window, focused), 0);
        focused->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focused; }));
        // Along all four edges, not a corner.
        EXPECT_GT(ringPixels(&window, focused), 2 * (focused->width() + focused->height()));
        // Clicks on the widget's edge still reach it, not the ring above it.
        QWidget* hit = window.childAt(focused->mapTo(&window, QPoint(1, focused->height() / 2)));
        ASSERT_TRUE(hit);
        EXPECT_NE(hit->objectName(), QStringLiteral("focusRing"));
    }
}
