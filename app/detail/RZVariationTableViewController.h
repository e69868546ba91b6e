#pragma once

#include <core/items/RZCVariation.h>

#include <QObject>
#include <QPointer>
#include <QStringList>

class QFrame;
class QTableWidget;
class RZVariationTableViewCell;

// Who hears which variation the user chose.
class RZVariationsTableViewControllerDelegate
{
public:
    virtual ~RZVariationsTableViewControllerDelegate() = default;
    virtual void variationsTableViewControllerSelectedVariation(const RZCVariationPtr& variation) = 0;
};

// The variation picker: one row per variation that still has pieces left, in
// the given order, each with its price, the pieces left and a name and value
// line per specific name of the listing; all rows equally high. Its view is a
// framed panel for a popup next to the pane's button. Main thread only.
class RZVariationTableViewController : public QObject
{
    Q_OBJECT
public:
    explicit RZVariationTableViewController(QObject* parent = nullptr);
    ~RZVariationTableViewController() override;

    // The panel (made on first use); its size is the popup's content size.
    QFrame* view();
    QTableWidget* tableView();

    // Not empty ("[inVariations count] != 0" otherwise).
    void setVariationsArray(const RZCVariationList& variations);
    RZCVariationList variations() const { return m_variations; }
    // The distinct specific names over the rows (in no particular order).
    QStringList specificsKeys() const { return m_specificsKeys; }

    // Not owned: the owner clears it before it goes away.
    RZVariationsTableViewControllerDelegate* variationDelegate() const { return m_variationDelegate; }
    void setVariationDelegate(RZVariationsTableViewControllerDelegate* delegate) { m_variationDelegate = delegate; }

    // The table's data source and delegate.
    int numberOfRowsInTableView() const { return int(m_variations.size()); }
    RZCVariationPtr objectValueForRow(int row) const;
    RZVariationTableViewCell* viewForRow(int row) const;
    qreal heightOfRow(int row) const;
    void tableViewSelectionDidChange();

private:
    void awakeFromNib();
    void reloadData();

    QPointer<QFrame> m_view;
    QPointer<QTableWidget> m_tableView;
    RZCVariationList m_variations;
    QStringList m_specificsKeys;
    RZVariationsTableViewControllerDelegate* m_variationDelegate = nullptr;
};
