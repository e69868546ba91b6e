#pragma once

#include <QPointer>
#include <QWidgetAction>

class MVToolbar;
class QAbstractButton;
class QTabBar;

// A tool bar item whose view holds a button or a segmented control (a tab
// bar); it validates itself through the tool bar's delegate, which answers
// validateMVToolbarItem(MVToolbarItem*) with MVToolbarItemValidator.
class MVToolbarItem : public QWidgetAction
{
    Q_OBJECT

public:
    explicit MVToolbarItem(const QString& itemIdentifier, QObject* parent = nullptr);

    QString itemIdentifier() const { return m_identifier; }
    QString label() const { return text(); }
    void setLabel(const QString& label) { setText(label); }
    // The item owns its view.
    QWidget* view() const { return defaultWidget(); }
    void setView(QWidget* view) { setDefaultWidget(view); }
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    // The tool bar the item was added to, or none.
    MVToolbar* toolbar() const;

    // The view itself when it is a button, else its first direct child that
    // is a button; *target gets the button's target, or the tool bar's
    // delegate when that answers the button's action.
    QAbstractButton* getButtonAndTarget(QObject** target = nullptr) const;
    // The first direct child of the view that is a tab bar, and its target.
    QTabBar* getSegmentedControlAndTarget(QObject** target = nullptr) const;

    // Asks the tool bar's delegate's validateMVToolbarItem, when it has one.
    virtual void validate();

    // The item as a menu entry (text-only tool bars, overflow menus): sends
    // the button's action to its target. The caller owns it.
    QAction* menuFormRepresentation(QObject* parent = nullptr) const;

private:
    QObject* targetOf(const QObject* control) const;

    QString m_identifier;
    qint64 m_tag = 0;
};
