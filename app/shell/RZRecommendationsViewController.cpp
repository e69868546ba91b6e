/*
 * Turns typing in a line edit into look-ahead requests and offers the answers in a small frame
 * under it. An edit starts an operation, whose end notice brings the suggestions into a string
 * list model, and the frame is built and shown from there. The last started operation is the
 * shared state that ties an answer to the current text. Keys reach the list through an event
 * filter on the field, since the list has no focus of its own. awakeFromNib() has to run before
 * any of this works. Two small widget classes, the list and the offline picture, follow at the
 * end.
 */
#include "RZRecommendationsViewController.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVNSOperation.h>
#include <app/resources/RZResources.h>
#include <core/operations/RZCOperationManager.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>
#include <QVBoxLayout>
#include <stdexcept>

// The model exists from here on, before there is a frame or a list, so suggestions() can be called
// at any time.
RZRecommendationsViewController::RZRecommendationsViewController(QLineEdit* textField, QObject* parent)
    : QObject(parent), m_textField(textField), m_keywords(new QStringListModel(this))
{
    setObjectName(QStringLiteral("RZRecommendationsViewController"));
}

RZRecommendationsViewController::~RZRecommendationsViewController()
{
    // The end notice's handler uses this object, so it goes first. The frame was made without a
    // parent and has to be deleted here; the list goes with it as its child.
    m_ended.reset();
    if (m_textField)
        m_textField->removeEventFilter(this);
    delete m_popover;
}

// Call it once: a second call would connect the field again, and each edit would then start two
// requests. A missing field is a set-up error and throws before anything is connected.
void RZRecommendationsViewController::awakeFromNib()
{
    if (!m_textField)
        throw std::logic_error(
            mvFormat("outlet textField not set in %@ object", QStringLiteral("RZRecommendationsViewController"))
                .toStdString());
    // Only the user's edits ask: taking a suggestion into the field does not.
    connect(m_textField, &QLineEdit::textEdited, this, &RZRecommendationsViewController::searchFieldChanged);
    m_textField->installEventFilter(this);
    m_ended = qv::NotificationCenter::defaultCenter().observe(
        MVNSNotificationOperation_ended, nullptr, [this](const qv::Notification& n) { operationEnded(n); });
}

void RZRecommendationsViewController::searchFieldChanged()
{
    // Emptying the field does not cancel the running request. Its answer may still fill the model,
    // but operationEnded() shows no list while the field is empty.
    const QString text = m_textField->text();
    if (text.isEmpty()) {
        closePopover();
        return;
    }
    // Besides being cancelled, the earlier operation is replaced as the last started one, so its
    // end notice no longer matches in operationEnded().
    if (m_lastStartedOperation)
        m_lastStartedOperation->cancel();
    if (m_source) {
        m_lastStartedOperation = m_source(text);
    } else {
        const auto manager = RZCOperationManager::sharedRZCOperationManager();
        m_lastStartedOperation = manager ? manager->addLookAheadSearchOperationForKeyword(text) : nullptr;
    }
}

// The end notice is observed for all operations, so those of other parts of the program arrive
// here too and are told apart by the object they carry.
void RZRecommendationsViewController::operationEnded(const qv::Notification& notification)
{
    if (!m_lastStartedOperation || notification.object != m_lastStartedOperation)
        return;
    const QStringList suggestions =
        m_lastStartedOperation->userInfo().value(kRZCRecommendationsUserInfoKey).toStringList();
    const bool hasText = m_textField && !m_textField->text().isEmpty();
    // The frame is made once and then reused by hiding and showing it. Its flags and attributes
    // all serve one purpose: it must not take activation or focus from the field while the user
    // types.
    if (!m_popover && hasText) {
        m_popover = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        m_popover->setObjectName(QStringLiteral("keywordsPopover"));
        m_popover->setAttribute(Qt::WA_ShowWithoutActivating);
        m_popover->setFrameShape(QFrame::StyledPanel);
        m_popover->setFocusPolicy(Qt::NoFocus);
        auto* layout = new QVBoxLayout(m_popover);
        layout->setContentsMargins(1, 1, 1, 1);
        m_table = new RZRecommendationsTableView(m_popover);
        m_table->setModel(m_keywords);
        layout->addWidget(m_table);
        connect(m_table, &QListView::doubleClicked, this, &RZRecommendationsViewController::tableViewAction);
    }
    // The model is filled even when no list is shown. A list already on screen just gets the new
    // rows and is not moved or resized.
    m_keywords->setStringList(suggestions);
    if (m_popover && !m_popover->isVisible() && hasText)
        showPopover();
}

void RZRecommendationsViewController::showPopover()
{
    // The list is as wide as the field but at least 240: a field of 180 gives 240, one of 400
    // gives 400. Its top left corner is put at the field's bottom left one, in screen coordinates,
    // because the frame is a window of its own.
    const int width = qMax(m_textField->width(), 240);
    m_popover->resize(width, 180);
    m_popover->move(m_textField->mapToGlobal(QPoint(0, m_textField->height())));
    m_popover->show();
    // The field keeps the keyboard focus and its text is not selected.
    m_textField->setFocus();
    // Setting the focus can select the field's text, and the next key would then replace what was
    // typed; so the selection is dropped and the cursor put at the end.
    m_textField->deselect();
    m_textField->setCursorPosition(m_textField->text().size());
}

void RZRecommendationsViewController::closePopover()
{
    if (m_popover)
        m_popover->hide();
}

bool RZRecommendationsViewController::popoverShown() const
{
    return m_popover && m_popover->isVisible();
}

QStringList RZRecommendationsViewController::suggestions() const
{
    return m_keywords->stringList();
}

int RZRecommendationsViewController::selectedIndex() const
{
    if (!m_table)
        return -1;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// An index outside the rows clears the selection. The key commands rely on this when the list is
// empty.
void RZRecommendationsViewController::setSelectedIndex(int index)
{
    if (!m_table)
        return;
    if (index < 0 || index >= m_keywords->rowCount()) {
        m_table->clearSelection();
        return;
    }
    const QModelIndex row = m_keywords->index(index);
    m_table->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    m_table->scrollTo(row);
}

void RZRecommendationsViewController::takeSelectedSuggestion()
{
    // setText() does not emit textEdited, so taking a suggestion starts no new request. With
    // nothing selected the index is -1, and value() would give an empty text: callers check the
    // selection first.
    m_textField->setText(suggestions().value(selectedIndex()));
    closePopover();
}

// The result decides who gets the key: true keeps it from the field, false lets the field handle
// it as well.
bool RZRecommendationsViewController::doCommandBySelector(const QByteArray& command)
{
    if (!popoverShown())
        return false; // the field's own handling
    const int count = m_keywords->rowCount();
    const int i = selectedIndex();
    if (command == "moveDown:") {
        // With three rows, Down goes 0, 1, 2 and back to 0, and starts at 0 when nothing is
        // selected (i is -1).
        setSelectedIndex(i >= 0 && i + 1 < count ? i + 1 : 0);
        return true;
    }
    if (command == "moveUp:") {
        // From the first, or with nothing selected, to the last.
        setSelectedIndex(i > 0 ? i - 1 : count - 1);
        return true;
    }
    if (command == "insertNewline:") {
        if (i >= 0) {
            takeSelectedSuggestion();
            // Without a last operation, an answer still on its way is ignored and cannot open the
            // list again after the choice.
            m_lastStartedOperation.reset();
            m_keywords->setStringList({});
        } else {
            closePopover();
        }
        return false; // the field goes on and sends its action
    }
    if (command == "cancelOperation:") {
        closePopover();
        return true;
    }
    return false;
}

// A double click gives the field no Return key, so the signals that key would cause are emitted
// here, after the new text is in place for their receivers.
void RZRecommendationsViewController::tableViewAction()
{
    if (selectedIndex() < 0)
        return;
    takeSelectedSuggestion();
    // Ends the editing, then sends the field's action with the field.
    emit m_textField->editingFinished();
    emit m_textField->returnPressed();
}

bool RZRecommendationsViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The list is transient: it goes when the field loses the keyboard to
    // another widget or window (a Qt::ToolTip window would otherwise stay
    // over every window, the user's other programs included). Only the field
    // is watched, and a field being destroyed sends this too.
    if (event->type() == QEvent::FocusOut) {
        closePopover();
        return false;
    }
    // The type first: a field being destroyed still sends events, and is no
    // QLineEdit any more.
    if (event->type() == QEvent::KeyPress && watched == m_textField) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QByteArray command;
        switch (key->key()) {
        case Qt::Key_Down:
            command = "moveDown:";
            break;
        case Qt::Key_Up:
            command = "moveUp:";
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            command = "insertNewline:";
            break;
        case Qt::Key_Escape:
            command = "cancelOperation:";
            break;
        default:
            break;
        }
        if (!command.isEmpty())
            return doCommandBySelector(command);
    }
    return QObject::eventFilter(watched, event);
}

RZRecommendationsTableView::RZRecommendationsTableView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("keywordsTableView"));
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // The selected suggestion in the selected-control colour, focused or not.
    QPalette p = palette();
    // The list's window is not activated, so Qt paints it with the inactive colours; these are
    // made equal to the active ones.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
}

RZOfflineImageView::RZOfflineImageView(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("RZOfflineImageView"));
    awakeFromNib();
}

// The explicit hide() keeps the label hidden when its parent is shown, until show() is called on
// it.
void RZOfflineImageView::awakeFromNib()
{
    setPixmap(RZImageNamed(QStringLiteral("offline")));
    setToolTip(QStringLiteral("Offline"));
    hide();
}
