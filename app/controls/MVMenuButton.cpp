/*
 * Turns a left press into a popup menu and keeps the button drawn down until that menu hides. The
 * press handler picks the menu, records it as open and shows it; the release handler reads that
 * record to decide whether the release still belongs to the button.
 */
#include "MVMenuButton.h"

#include <QMenu>
#include <QMouseEvent>

MVMenuButton::MVMenuButton(QWidget* parent) : QPushButton(parent) {}

QMenu* MVMenuButton::buttonMenu() const
{
    return m_menu.data();
}

void MVMenuButton::setButtonMenu(QMenu* menu)
{
    m_menu = menu;
}

QMenu* MVMenuButton::openMenu() const
{
    return m_openMenu.data();
}

QPoint MVMenuButton::menuPoint() const
{
    return QPoint(width() - 5, height() / 2);
}

void MVMenuButton::mousePressEvent(QMouseEvent* event)
{
    QMenu* menu = m_menu.data();
    if (!menu)
        if (auto* delegate = dynamic_cast<MVMenuButtonDelegate*>(m_delegate.data()))
            menu = delegate->menuForButton(this);
    if (!isEnabled() || !menu || event->button() != Qt::LeftButton) {
        QPushButton::mousePressEvent(event);
        return;
    }
    static const qreal kSizes[3] = {13, 11, 9};
    QFont font = menu->font();
    // Size 1 gives 11 pixels; a value of 3 or more falls back to the regular 13.
    font.setPixelSize(int(kSizes[m_menuControlSize < 3 ? m_menuControlSize : 0]));
    menu->setFont(font);
    setDown(true);
    m_openMenu = menu;
    // Single-shot, because each press connects anew and handlers would otherwise pile up on a
    // reused menu.
    connect(menu, &QMenu::aboutToHide, this, [this] {
        setDown(false);
        m_openMenu = nullptr;
    }, Qt::SingleShotConnection);
    menu->popup(mapToGlobal(menuPoint()));
}

void MVMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The press opened a menu: the release is the menu's, not a click.
    if (m_openMenu)
        return;
    QPushButton::mouseReleaseEvent(event);
}
