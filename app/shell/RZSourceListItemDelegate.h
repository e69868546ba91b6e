#pragma once

#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTimer>

class RZSourceListController;

// Paints the source list's rows from their cells (group headers, search
// rows with badge and spinner, stage rows with their count) and edits a
// search's title in place, never letting an empty title through. Main
// thread.
class RZSourceListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    RZSourceListItemDelegate(RZSourceListController& controller, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // The spinner's frame (0..11); advances while a search runs.
    int spinnerPhase() const { return m_phase; }

    // Keeps the editor open while its text is empty.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void paintSpinner(QPainter& painter, const QRectF& rect) const;

    RZSourceListController& m_controller;
    // Animation only: drives no behaviour, so it runs on real time.
    mutable QTimer m_spinnerTimer;
    int m_phase = 0;
};

