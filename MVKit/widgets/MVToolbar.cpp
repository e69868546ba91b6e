#include "MVToolbar.h"

#include "MVToolbarItem.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

MVToolbar::MVToolbar(const QString& identifier, QWidget* parent) : QToolBar(parent)
{
    setObjectName(identifier);
    qApp->installEventFilter(this);
}

QList<MVToolbarItem*> MVToolbar::items() const
{
    QList<MVToolbarItem*> result;
    for (QAction* action : actions())
        if (auto* item = qobject_cast<MVToolbarItem*>(action))
            result << item;
    return result;
}

MVToolbarItem* MVToolbar::itemWithIdentifier(const QString& identifier) const
{
    for (MVToolbarItem* item : items())
        if (item->itemIdentifier() == identifier)
            return item;
    return nullptr;
}

bool MVToolbar::selectItemWithTag(qint64 tag)
{
    for (MVToolbarItem* item : items()) {
        if (item->tag() == tag) {
            setSelectedItemIdentifier(item->itemIdentifier());
            return true;
        }
    }
    return false;
}

void MVToolbar::setSelectedItemIdentifier(const QString& identifier)
{
    m_selectedIdentifier = identifier;
    for (MVToolbarItem* item : items())
        if (item->isCheckable())
            item->setChecked(item->itemIdentifier() == identifier);
}

void MVToolbar::validateVisibleItems()
{
    m_validationPending = false;
    for (MVToolbarItem* item : items())
        item->validate();
}

void MVToolbar::scheduleValidation()
{
    if (m_validationPending)
        return;
    m_validationPending = true;
    QTimer::singleShot(0, this, &MVToolbar::validateVisibleItems);
}

bool MVToolbar::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::WindowActivate:
    case QEvent::Show:
        // The object is compared, never read: an application-wide filter
        // sees the objects of every library, some built without type
        // information (Qt WebEngine's items), which a sanitizer build stops
        // on. Input goes to the active window, so that is the one to ask.
        if (watched == window() || QApplication::activeWindow() == window())
            scheduleValidation();
        break;
    default:
        break;
    }
    return QToolBar::eventFilter(watched, event);
}
