/*
 * Builds and places the labels of one table row by hand: price and count on top, name and value
 * pairs below, with all heights derived from font metrics. The pairs are found again by tag, so
 * addLabelsWithSpecificsCount must run before texts are set, and layoutLabelsWithSpecificsCount
 * then sizes the cell. A later resize places everything again for the last line count. The static
 * height methods let a table size its rows without having a cell.
 */
#include "RZVariationTableViewCell.h"

#include <MVKit/widgets/MVControlExtensions.h>
#include <app/resources/RZResources.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>

namespace {

// The bases lie 1000 apart, so name and value tags stay distinct for up to 1000 lines.
constexpr qint64 kNameTag = 1000;
constexpr qint64 kValueTag = 2000;

QFont systemFont(int size, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

} // namespace

RZVariationLineField::RZVariationLineField(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), m_mode(mode)
{
}

QString RZVariationLineField::displayedText() const
{
    // Computed from the current width at each call, so text() keeps the full string and a wider
    // field shows more of it again.
    return QFontMetricsF(font()).elidedText(text(), m_mode, contentsRect().width());
}

void RZVariationLineField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()), displayedText());
}

RZVariationTableViewCell::RZVariationTableViewCell(QWidget* parent) : QWidget(parent)
{
    m_priceLabel = new QLabel(this);
    m_priceLabel->setObjectName(QStringLiteral("priceLabel"));
    m_countLeftLabel = new QLabel(this);
    m_countLeftLabel->setObjectName(QStringLiteral("countLeftLabel"));
}

QFont RZVariationTableViewCell::priceFont()
{
    return systemFont(13, true);
}

QFont RZVariationTableViewCell::nameFont()
{
    return systemFont(12, false);
}

QFont RZVariationTableViewCell::valueFont()
{
    return systemFont(12, true);
}

qreal RZVariationTableViewCell::lineHeightForFont(const QFont* font)
{
    return font ? QFontMetricsF(*font).height() : 0;
}

qreal RZVariationTableViewCell::lineHeight()
{
    const QFont name = nameFont(), value = valueFont();
    // Name and value share a line, so the taller font decides for both.
    return std::max(lineHeightForFont(&name), lineHeightForFont(&value));
}

qreal RZVariationTableViewCell::cellHeightForSpecificsCount(qsizetype count)
{
    const QFont price = priceFont();
    // There are count + 2 gaps of 8: above the price, below it and after each line. With a price
    // height of 16, a line height of 15 and two lines this gives 16 + 8 * 4 + 2 * 15 = 78.
    return lineHeightForFont(&price) + 8 * (count + 2) + count * lineHeight();
}

RZVariationLineField* RZVariationTableViewCell::createLabelWithTag(qint64 tag, Qt::TextElideMode mode)
{
    auto* field = new RZVariationLineField(mode, this);
    field->setGeometry(0, 0, 0, 0);
    mvSetTag(field, tag);
    field->setAutoFillBackground(false);
    // A child added to a parent that is already visible stays hidden until shown.
    field->show();
    return field;
}

void RZVariationTableViewCell::addLabelsWithSpecificsCount(qsizetype count)
{
    // A copy of the list, since deleting a child changes children() during the loop.
    const QObjectList kids = children();
    // Deletes at once and not through deleteLater, so a lookup by tag cannot find an old label
    // beside the new one.
    for (QObject* child : kids)
        if (mvTag(child) > 999)
            delete child;
    for (qsizetype i = 0; i < count; ++i) {
        // Names are right-aligned and cut at the head, values left-aligned and cut at the tail, so
        // the two texts meet at the column border and lose their outer ends.
        RZVariationLineField* name = createLabelWithTag(kNameTag + i, Qt::ElideLeft);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, blueTableViewTextColor());
        name->setPalette(palette);
        name->setFont(nameFont());
        RZVariationLineField* value = createLabelWithTag(kValueTag + i, Qt::ElideRight);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        value->setFont(valueFont());
    }
    m_lineCount = count;
}

QColor RZVariationTableViewCell::blueTableViewTextColor() const
{
    return RZNamedColor(QStringLiteral("variationNameTextColor"), palette());
}

qreal RZVariationTableViewCell::yOriginForLineIndex(qsizetype index, qreal) const
{
    const QFont price = priceFont();
    const qreal line = lineHeight();
    // Counted from the top: below the price row and the lines above.
    return lineHeightForFont(&price) + 8 + (index + 1) * (line + 8) - line;
}

void RZVariationTableViewCell::layoutLabelsWithSpecificsCount(qsizetype count)
{
    // Stored before resize(), whose resizeEvent places the labels by this count.
    m_lineCount = count;
    const int height = int(std::ceil(cellHeightForSpecificsCount(count)));
    setMinimumHeight(height);
    resize(width(), height);
    // Needed as well as resize(), which sends no event when the size stays the same.
    place(count);
}

void RZVariationTableViewCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(m_lineCount);
}

void RZVariationTableViewCell::place(qsizetype count)
{
    const qreal W = width(), H = cellHeightForSpecificsCount(count);
    const QFont price = priceFont();
    const qreal priceHeight = lineHeightForFont(&price);
    const qreal half = std::floor((W - 16) * 0.5);

    m_priceLabel->setGeometry(QRectF(8, 8, half, priceHeight).toRect());
    m_priceLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_priceLabel->setFont(price);
    m_priceLabel->setForegroundRole(QPalette::WindowText);

    m_countLeftLabel->setGeometry(QRectF(8 + half + 8, 8, half, priceHeight).toRect());
    m_countLeftLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont countFont = QGuiApplication::font();
    countFont.setPixelSize(12);
    m_countLeftLabel->setFont(countFont);
    m_countLeftLabel->setForegroundRole(QPalette::PlaceholderText);

    const qreal line = lineHeight();
    for (qsizetype i = 0; i < count; ++i) {
        const qreal y = yOriginForLineIndex(i, H);
        // Lines without a label are skipped, so a count larger than the number of pairs does no
        // harm here.
        if (RZVariationLineField* name = nameLabelForIndex(i))
            name->setGeometry(QRectF(0, y, 0.4 * W, line).toRect());
        if (RZVariationLineField* value = valueLabelForIndex(i)) {
            // At a width of 300 the name takes 0 to 120 and the value 126 to 300.
            const qreal x = 0.4 * W + 6;
            value->setGeometry(QRectF(x, y, W - x, line).toRect());
        }
    }
}

RZVariationLineField* RZVariationTableViewCell::nameLabelForIndex(qsizetype index) const
{
    return mvViewWithTag<RZVariationLineField>(const_cast<RZVariationTableViewCell*>(this), kNameTag + index);
}

RZVariationLineField* RZVariationTableViewCell::valueLabelForIndex(qsizetype index) const
{
    return mvViewWithTag<RZVariationLineField>(const_cast<RZVariationTableViewCell*>(this), kValueTag + index);
}
