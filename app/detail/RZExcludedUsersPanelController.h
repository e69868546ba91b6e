#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QDialog;
class QTableWidget;
class QWidget;

// The sheet that edits the sellers excluded from all searches: one row per
// seller ID, as typed (nothing is checked, trimmed or merged here). Only OK
// stores the list ("excludedEbayUserIDs"); rows without a value are skipped.
// Window-modal on the preferences window. Main thread.
class RZExcludedUsersPanelController : public QObject
{
    Q_OBJECT
public:
    RZExcludedUsersPanelController();
    ~RZExcludedUsersPanelController() override;

    // Fills the rows from the stored list and shows the sheet; handler gets
    // true when it ended with OK. Returns at once.
    void showExcludedUsersPanelForWindow(QWidget* parentWindow, std::function<void(bool)> completionHandler);
    void updateExcludedUserIDs();

    void addUser();
    void removeUser();
    void doOK();
    void doCancel();

    QDialog* window() const;
    QTableWidget* table() const;
    // The rows' texts in their order (an empty row reads as an empty text).
    QStringList rowTexts() const;

private:
    void end(int code);

    QPointer<QDialog> m_window;
    QPointer<QTableWidget> m_table;
    std::function<void(bool)> m_completion;
};
