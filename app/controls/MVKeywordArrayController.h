#pragma once

#include <QObject>
#include <QStringList>

// The keywords of a keyword bar and which of them are selected. The selection
// is kept in the keywords' order and never holds a keyword that is not
// arranged. Main thread only.
class MVKeywordArrayController : public QObject
{
    Q_OBJECT
public:
    explicit MVKeywordArrayController(const QStringList& content = {}, QObject* parent = nullptr);

    QStringList arrangedObjects() const { return m_content; }
    // Drops selected keywords that are no longer arranged.
    void setContent(const QStringList& content);

    QStringList selectedObjects() const { return m_selected; }
    bool isSelected(const QString& keyword) const { return m_selected.contains(keyword); }
    void setSelectedObjects(const QStringList& keywords);
    void addSelectedObjects(const QStringList& keywords);
    void removeSelectedObjects(const QStringList& keywords);

signals:
    void arrangedObjectsChanged();
    // Only when the selected keywords really changed.
    void selectionChanged();

private:
    void applySelection(const QStringList& wanted);

    QStringList m_content;
    QStringList m_selected;
};
