#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

// A count badge: "" for 0, "..." for a count not known yet (below 0), the
// number otherwise, on a rounded blue-grey plate that is painted only while
// the count is not 0. Main thread.
class RZCountView : public QWidget
{
    Q_OBJECT
public:
    explicit RZCountView(QWidget* parent = nullptr);

    qint64 count() const { return m_count; }
    // A count of 2147483647 or more is a programming error ("too large!").
    void setCount(qint64 count);
    QLabel* countTextField() const { return m_countTextField; }
    void setCountTextField(QLabel* field);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_count = 0;
    QPointer<QLabel> m_countTextField;
};
