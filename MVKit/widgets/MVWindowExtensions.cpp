#include "MVWindowExtensions.h"

#include <QMainWindow>
#include <QPointer>
#include <QLayout>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolBar>

float mvToolbarHeight(const QMainWindow* window)
{
    bool hasToolbar = false;
    for (const QToolBar* bar : window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        hasToolbar = hasToolbar || !bar->isHidden();
    if (!hasToolbar)
        return 0;
    const QWidget* content = window->centralWidget();
    return float(window->frameGeometry().height() - (content ? content->height() : 0));
}

void mvChangeContentViewToView(QMainWindow* window, QWidget* view, bool display, bool animate)
{
    QWidget* old = window->centralWidget();
    const QSize oldSize = old ? old->size() : QSize(0, 0);
    // A view nobody sized yet comes in at its preferred size.
    const QSize newSize = view->testAttribute(Qt::WA_Resized) ? view->size() : view->sizeHint();
    const float dw = float(newSize.width() - oldSize.width());
    // Everything around the content (tool bars, menu bar) stays as it is.
    const QRect frame = window->geometry();
    const QSize chrome = frame.size() - oldSize;
    QRect target(QPoint(frame.x() - int(dw / 2), frame.y()), newSize + chrome);
    // Grown about its centre, a window near the screen's edge would leave it:
    // it is kept inside (the left edge first when it is wider than the screen).
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        if (target.right() > area.right())
            target.moveRight(area.right());
        if (target.left() < area.left())
            target.moveLeft(area.left());
    }

    if (old) {
        window->takeCentralWidget();
        old->hide();
        old->setParent(nullptr);
    }
    // A view met for the first time may end up wider than its preferred
    // size (the window's tool bar needs more): once it is in, the window is
    // put about its old middle again, so it does not walk across the screen.
    const int middle = frame.center().x();
    const auto attach = [window = QPointer<QMainWindow>(window), view = QPointer<QWidget>(view), display, middle] {
        if (!window || !view)
            return;
        window->setCentralWidget(view);
        view->show();
        if (QLayout* layout = window->layout())
            layout->activate();
        QRect placed = window->geometry();
        placed.moveCenter(QPoint(middle, placed.center().y()));
        if (const QScreen* screen = window->screen()) {
            const QRect area = screen->availableGeometry();
            if (placed.right() > area.right())
                placed.moveRight(area.right());
            if (placed.left() < area.left())
                placed.moveLeft(area.left());
        }
        if (placed != window->geometry())
            window->setGeometry(placed);
        if (display)
            window->update();
    };
    if (animate && window->isVisible()) {
        auto* animation = new QPropertyAnimation(window, "geometry", window);
        animation->setDuration(200);
        animation->setEndValue(target);
        QObject::connect(animation, &QPropertyAnimation::finished, window, attach);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        window->setGeometry(target);
        attach();
    }
}

void mvShakeWindow(QWidget* window)
{
    const QPoint origin = window->pos();
    const int d = qRound(0.0125f * float(window->width()));
    auto* animation = new QPropertyAnimation(window, "pos", window);
    animation->setDuration(250);
    animation->setStartValue(origin);
    animation->setKeyValueAt(0.2, origin - QPoint(d, 0));
    animation->setKeyValueAt(0.4, origin + QPoint(d, 0));
    animation->setKeyValueAt(0.6, origin - QPoint(d, 0));
    animation->setKeyValueAt(0.8, origin + QPoint(d, 0));
    animation->setEndValue(origin);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
