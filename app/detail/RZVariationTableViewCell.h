#pragma once

#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QWidget>

// A one-line field of a variation row: its text cut with an ellipsis at the
// head or the tail when it does not fit.
class RZVariationLineField : public QLabel
{
    Q_OBJECT
public:
    explicit RZVariationLineField(Qt::TextElideMode mode, QWidget* parent = nullptr);
    Qt::TextElideMode elideMode() const { return m_mode; }
    // The text as painted at the field's current width.
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_mode;
};

// A row of the variation picker: the price and the pieces left on top, then
// one name and value line per specific name of the listing. The lines are
// found by tag (mvTag): name of line i 1000 + i, value 2000 + i; tags from
// 1000 up belong to these lines. Sizes are in points (logical pixels).
class RZVariationTableViewCell : public QWidget
{
    Q_OBJECT
public:
    explicit RZVariationTableViewCell(QWidget* parent = nullptr);

    static QFont priceFont();
    static QFont nameFont();
    static QFont valueFont();
    static qreal lineHeightForFont(const QFont* font);
    static qreal lineHeight();
    static qreal cellHeightForSpecificsCount(qsizetype count);

    QLabel* priceLabel() const { return m_priceLabel; }
    QLabel* countLeftLabel() const { return m_countLeftLabel; }

    RZVariationLineField* createLabelWithTag(qint64 tag, Qt::TextElideMode mode);
    // Replaces the name and value lines by `count` empty pairs.
    void addLabelsWithSpecificsCount(qsizetype count);
    QColor blueTableViewTextColor() const;
    // Top of line i in a cell of that height.
    qreal yOriginForLineIndex(qsizetype index, qreal ownHeight) const;
    // Places the labels for `count` lines and takes the height for them.
    void layoutLabelsWithSpecificsCount(qsizetype count);
    RZVariationLineField* nameLabelForIndex(qsizetype index) const;
    RZVariationLineField* valueLabelForIndex(qsizetype index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(qsizetype count);

    QPointer<QLabel> m_priceLabel;
    QPointer<QLabel> m_countLeftLabel;
    qsizetype m_lineCount = 0;
};
