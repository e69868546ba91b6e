#include "RZWindowCloseKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace {

// Qt answers a window's shortcut also while a pop-up of the window is open,
// after the pop-up has closed itself on the key: whether one was open is
// noted as the key arrives, before anything handles it.
class PopupKeyWatch : public QObject
{
public:
    explicit PopupKeyWatch(QWidget* window) : QObject(window) { qApp->installEventFilter(this); }
    ~PopupKeyWatch() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }
    // Whether the key being handled reached an open pop-up.
    bool keyWentToPopup() const { return m_popupKey != 0; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // One key comes as several events (Qt asks again once the pop-up
        // has closed): it counts as the pop-up's until it is released.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (QApplication::activePopupWidget())
                m_popupKey = key;
            else if (key != m_popupKey)
                m_popupKey = 0;
        } else if (event->type() == QEvent::KeyRelease) {
            m_popupKey = 0;
        }
        return false;
    }

private:
    int m_popupKey = 0; // the key that reached an open pop-up, until released
};

} // namespace

void RZAddWindowCloseKeys(QWidget* window)
{
    auto* watch = new PopupKeyWatch(window);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, [window = QPointer<QWidget>(window), watch] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
                return;
            }
            if (watch->keyWentToPopup() || !window)
                return;
            window->close();
        });
    }
}
