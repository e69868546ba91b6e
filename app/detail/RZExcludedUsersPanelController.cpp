/*
 * Edits a list of seller IDs in a window-modal dialog. Showing it stores the completion handler,
 * builds the table and buttons, loads the rows from the preferences and returns while the dialog
 * stays open. Adding and removing touch the table only; doOK() collects the rows and stores them.
 * OK, Cancel and a rejected dialog all finish in end(), which calls the handler at most once per
 * showing.
 */
#include "RZExcludedUsersPanelController.h"

#include <MVKit/MVLocalization.h>
#include <core/operations/RZCPreferencesManager.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Marks rows that hold a value; doOK() leaves out rows without this flag.
const int kHasValueRole = Qt::UserRole + 1;
}

RZExcludedUsersPanelController::RZExcludedUsersPanelController() = default;

RZExcludedUsersPanelController::~RZExcludedUsersPanelController()
{
    // The parent window may have deleted the dialog already; the QPointer is then null and the
    // delete does nothing.
    delete m_window.data();
}

void RZExcludedUsersPanelController::showExcludedUsersPanelForWindow(QWidget* parentWindow,
                                                                     std::function<void(bool)> completionHandler)
{
    m_completion = std::move(completionHandler);
    auto* dialog = new QDialog(parentWindow);
    m_window = dialog;
    dialog->setObjectName(QStringLiteral("ExcludedUsersPanel"));
    dialog->setWindowTitle(MVLocalizedString(QStringLiteral("Excluded Sellers")));
    dialog->setWindowModality(Qt::WindowModal);
    m_table = new QTableWidget(0, 1, dialog);
    m_table->setObjectName(QStringLiteral("userController"));
    m_table->setHorizontalHeaderLabels({MVLocalizedString(QStringLiteral("Seller ID"))});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto* buttons = new QHBoxLayout;
    // One table drives the button row, so its order is also the order on screen.
    const struct
    {
        const char* name;
        const char* title;
        void (RZExcludedUsersPanelController::*action)();
    } actions[] = {{"addUser", "+", &RZExcludedUsersPanelController::addUser},
                   {"removeUser", "-", &RZExcludedUsersPanelController::removeUser},
                   {"doCancel", "Cancel", &RZExcludedUsersPanelController::doCancel},
                   {"doOK", "OK", &RZExcludedUsersPanelController::doOK}};
    for (const auto& a : actions) {
        auto* button = new QPushButton(MVLocalizedString(QString::fromLatin1(a.title)), dialog);
        button->setObjectName(QString::fromLatin1(a.name));
        // Dialog buttons are auto-default otherwise, and Enter pressed while working in the table
        // could trigger one.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, action = a.action] { (this->*action)(); });
        // True just once, before Cancel: the stretch raises the count to 3 and Cancel makes it 4,
        // so OK does not add another. It pushes Cancel and OK to the right.
        if (buttons->count() == 2)
            buttons->addStretch(1);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    dialog->resize(360, 320);
    // The window's close button and Escape end it like Cancel.
    connect(dialog, &QDialog::rejected, this, [this] { end(0); });

    updateExcludedUserIDs();
    dialog->open();
}

// Needs the table to exist. Existing rows are dropped first, so unsaved edits are lost; without a
// preferences manager the table ends up empty.
void RZExcludedUsersPanelController::updateExcludedUserIDs()
{
    m_table->setRowCount(0);
    const auto prefs = RZCPreferencesManager::sharedInstance();
    for (const QString& id : prefs ? prefs->excludedUserIDs() : QStringList()) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto* item = new QTableWidgetItem(id);
        item->setData(kHasValueRole, true);
        m_table->setItem(row, 0, item);
    }
}

void RZExcludedUsersPanelController::addUser()
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    auto* item = new QTableWidgetItem(MVLocalizedString(QStringLiteral("user_name")));
    // The row counts as having a value from the start, so doOK() includes it whatever its text is.
    item->setData(kHasValueRole, true);
    m_table->setItem(row, 0, item);
    m_table->setCurrentItem(item);
    m_table->editItem(item);
}

void RZExcludedUsersPanelController::removeUser()
{
    QList<int> rows;
    for (const QTableWidgetSelectionRange& range : m_table->selectedRanges())
        for (int r = range.topRow(); r <= range.bottomRow(); ++r)
            rows.append(r);
    // Rows go from the bottom up because each removal shifts the rows below it. With 1 and 3
    // selected, removing 1 first would move row 3 to 2, and the second call would hit the wrong
    // row.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int r : rows)
        m_table->removeRow(r);
}

// Gives an empty list when the table does not exist or is already deleted.
QStringList RZExcludedUsersPanelController::rowTexts() const
{
    QStringList texts;
    for (int r = 0; m_table && r < m_table->rowCount(); ++r)
        texts << (m_table->item(r, 0) ? m_table->item(r, 0)->text() : QString());
    return texts;
}

void RZExcludedUsersPanelController::doOK()
{
    m_table->setCurrentItem(nullptr); // commits an open editor
    QStringList ids;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        const QTableWidgetItem* item = m_table->item(r, 0);
        if (item && item->data(kHasValueRole).toBool())
            ids << item->text();
    }
    // Stored before end(), so the handler already sees the new list when it reads the preferences.
    if (const auto prefs = RZCPreferencesManager::sharedInstance())
        prefs->setExcludedUserIDs(ids);
    end(1);
}

void RZExcludedUsersPanelController::doCancel()
{
    end(0);
}

// The handler doubles as the "still open" flag. It is moved out and cleared before the window
// hides, so a nested or second call returns early. Calling the local copy last lets the handler
// show the panel again without its new handler being wiped.
void RZExcludedUsersPanelController::end(int code)
{
    if (!m_completion)
        return;
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    if (m_window)
        m_window->hide();
    completion(code == 1);
}

QDialog* RZExcludedUsersPanelController::window() const
{
    return m_window.data();
}

QTableWidget* RZExcludedUsersPanelController::table() const
{
    return m_table.data();
}
