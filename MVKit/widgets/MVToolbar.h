#pragma once

#include <QPointer>
#include <QToolBar>

class MVToolbarItem;

// A tool bar of MVToolbarItems with a delegate (which validates the items and
// receives the actions of buttons without a target) and a selected item.
// Items are validated after user input in the tool bar's window and when the
// window is shown or activated, as the desktop's own tool bars are.
class MVToolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit MVToolbar(const QString& identifier = QString(), QWidget* parent = nullptr);

    QString identifier() const { return objectName(); }

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    QList<MVToolbarItem*> items() const;
    // The first item with that identifier, or none.
    MVToolbarItem* itemWithIdentifier(const QString& identifier) const;
    // Selects the first item with the tag; false when no item has it.
    bool selectItemWithTag(qint64 tag);

    QString selectedItemIdentifier() const { return m_selectedIdentifier; }
    void setSelectedItemIdentifier(const QString& identifier);

    // Validates every item now.
    void validateVisibleItems();
    // Validates every item once the current event is handled (several
    // requests meanwhile: once).
    void scheduleValidation();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:

    QPointer<QObject> m_delegate;
    QString m_selectedIdentifier;
    bool m_validationPending = false;
};
