/*
 * Holds a keyword list and filters every selection request through it. Each selection setter
 * builds a wish list for applySelection, the one place that writes the selection and emits
 * selectionChanged; setContent sends the current selection through it again.
 */
#include "MVKeywordArrayController.h"

MVKeywordArrayController::MVKeywordArrayController(const QStringList& content, QObject* parent)
    : QObject(parent), m_content(content)
{
}

void MVKeywordArrayController::setContent(const QStringList& content)
{
    if (content == m_content)
        return;
    m_content = content;
    emit arrangedObjectsChanged();
    applySelection(m_selected);
}

void MVKeywordArrayController::setSelectedObjects(const QStringList& keywords)
{
    applySelection(keywords);
}

void MVKeywordArrayController::addSelectedObjects(const QStringList& keywords)
{
    applySelection(m_selected + keywords);
}

void MVKeywordArrayController::removeSelectedObjects(const QStringList& keywords)
{
    QStringList wanted = m_selected;
    for (const QString& keyword : keywords)
        wanted.removeAll(keyword);
    applySelection(wanted);
}

void MVKeywordArrayController::applySelection(const QStringList& wanted)
{
    QStringList selection;
    // With content A, B, C, a wish for C, X, C, A becomes A, C.
    for (const QString& keyword : m_content)
        if (wanted.contains(keyword) && !selection.contains(keyword))
            selection.append(keyword);
    if (selection == m_selected)
        return;
    m_selected = selection;
    emit selectionChanged();
}
