#pragma once

#include <core/items/RZCItem.h>
#include <platform/NotificationCenter.h>

#include <QDialog>
#include <memory>

class QLineEdit;
class QProgressBar;
class QPushButton;
class MVNSOperation;

inline const QString kRZAddFavoriteWindowControllerContext = QStringLiteral("kRZAddFavoriteWindowControllerContext");

// The window-modal sheet that adds any listing as a favourite by its item ID:
// a placeholder favourite at once, then the item's details (GetItem for the
// signed-in default account, else Shopping GetMultipleItems). Only a fetch
// that succeeded ends the sheet with 1; a failure shows "Adding Favorite
// Failed" and takes the placeholder back, leaving the sheet open. Cancel
// (0) cancels a running fetch and removes the placeholder the sheet added,
// never a favourite that existed before. Main thread only.
class RZAddFavoriteWindowController : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString itemID READ itemID WRITE setItemID NOTIFY itemIDChanged)
    Q_PROPERTY(bool addingItemID READ addingItemID NOTIFY addingItemIDChanged)
    Q_PROPERTY(bool canAddItemID READ canAddItemID NOTIFY itemIDChanged)
public:
    explicit RZAddFavoriteWindowController(QWidget* parent = nullptr);
    ~RZAddFavoriteWindowController() override;

    QString itemID() const { return m_itemID; }
    void setItemID(const QString& itemID);
    bool addingItemID() const { return m_adding; }
    bool canAddItemID() const { return !m_itemID.isEmpty(); }
    static QStringList keyPathsForValuesAffectingCanAddItemID() { return {QStringLiteral("itemID")}; }

    void doOK();
    void doCancel();
    void operationEnded(const qv::Notification& notification);
    void closePanelAfterSuccessfullyAddedFavorite();
    void showEbayErrorMessage(const QString& message);

    // The fetch running, or null.
    std::shared_ptr<MVNSOperation> runningOperation() const { return m_operation; }
    QLineEdit* itemIDField() const { return m_field; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void itemIDChanged();
    void addingItemIDChanged();

protected:
    void reject() override; // Escape and closing the window cancel

private:
    void setAddingItemID(bool adding);
    void updateControls();
    void takePlaceholderBack();

    QString m_itemID;
    bool m_adding = false;
    RZCItemPtr m_placeholder; // the favourite this sheet added
    std::shared_ptr<MVNSOperation> m_operation;
    qv::Observation m_ended;
    QLineEdit* m_field = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
