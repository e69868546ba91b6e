#pragma once

#include <QPointer>
#include <QPushButton>

class QMenu;
class MVMenuButton;

// Gives a menu button its menu when the button has none of its own.
class MVMenuButtonDelegate
{
public:
    virtual ~MVMenuButtonDelegate() = default;
    virtual QMenu* menuForButton(MVMenuButton*) { return nullptr; }
};

// A button that pops up a menu where it is pressed: its own menu, else its
// delegate's, 5 points left of its right edge and halfway up; the button
// stays down while the menu is open. Without a menu the press is an ordinary
// button press. Main thread only.
class MVMenuButton : public QPushButton
{
    Q_OBJECT
public:
    // 0 regular, 1 small, 2 mini: the menu's font size.
    enum ControlSize : quint64 { Regular = 0, Small = 1, Mini = 2 };

    explicit MVMenuButton(QWidget* parent = nullptr);

    quint64 menuControlSize() const { return m_menuControlSize; }
    void setMenuControlSize(quint64 size) { m_menuControlSize = size; }
    // Weak: `delegate` is a QObject that also implements MVMenuButtonDelegate.
    QObject* delegate() const { return m_delegate.data(); }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    // The button's own menu (not owned).
    QMenu* buttonMenu() const;
    void setButtonMenu(QMenu* menu);

    // The menu open now, if any.
    QMenu* openMenu() const;
    // Where the menu's corner goes, in the button's coordinates.
    QPoint menuPoint() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    quint64 m_menuControlSize = Regular;
    QPointer<QObject> m_delegate;
    QPointer<QMenu> m_menu;
    QPointer<QMenu> m_openMenu;
};
