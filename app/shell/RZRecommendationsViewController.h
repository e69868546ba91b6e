#pragma once

#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <platform/NotificationCenter.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QFrame;
class QLineEdit;
class QStringListModel;

// Keyword suggestions for the main window's search field: each edit of the
// text starts a suggestion request (the one before cancelled) and only the
// answer of the last one is shown, in a list below the field that never
// takes the keyboard focus. Down and Up move through the list (wrapping),
// Return takes the selected suggestion into the field and lets the field
// send its action, a double click does the same, Escape closes the list.
// Main thread only; the requests run on the operation manager's search queue.
class RZRecommendationsViewController : public QObject
{
    Q_OBJECT
public:
    using SuggestionSource = std::function<RZCFindingAPIBlockOperationPtr(const QString& keyword)>;

    explicit RZRecommendationsViewController(QLineEdit* textField, QObject* parent = nullptr);
    ~RZRecommendationsViewController() override;

    // Default: the shared operation manager's look-ahead search.
    void setSuggestionSource(SuggestionSource source) { m_source = std::move(source); }

    void awakeFromNib();
    void searchFieldChanged();
    void operationEnded(const qv::Notification& notification);
    // The field's key commands ("moveDown:", "moveUp:", "insertNewline:",
    // "cancelOperation:"); true when handled here.
    bool doCommandBySelector(const QByteArray& command);
    void tableViewAction();

    QLineEdit* textField() const { return m_textField; }
    QStringList suggestions() const;
    // -1 when none is selected.
    int selectedIndex() const;
    void setSelectedIndex(int index);
    QListView* keywordsTableView() const { return m_table; }
    // Made with the first answer while the field holds text.
    QFrame* keywordsPopover() const { return m_popover; }
    bool popoverShown() const;
    RZCFindingAPIBlockOperationPtr lastStartedOperation() const { return m_lastStartedOperation; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closePopover();
    void showPopover();
    void takeSelectedSuggestion();

    QPointer<QLineEdit> m_textField;
    SuggestionSource m_source;
    QStringListModel* m_keywords = nullptr;
    QListView* m_table = nullptr;
    QPointer<QFrame> m_popover;
    RZCFindingAPIBlockOperationPtr m_lastStartedOperation;
    qv::Observation m_ended;
};

// The list of suggestions: the selected row in the selected-control colour.
class RZRecommendationsTableView : public QListView
{
    Q_OBJECT
public:
    explicit RZRecommendationsTableView(QWidget* parent = nullptr);
};

// The main window's offline picture, hidden until the window shows it.
class RZOfflineImageView : public QLabel
{
    Q_OBJECT
public:
    explicit RZOfflineImageView(QWidget* parent = nullptr);
    void awakeFromNib();
};
