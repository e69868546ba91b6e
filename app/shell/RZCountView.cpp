/*
 * Keeps a count, turns it into the text of a label and paints a plate behind it. The constructor
 * puts a label into a layout and hands it to setCountTextField, which clears it and sends a 0
 * through setCount; after that a changed count writes the text and asks for a repaint.
 */
#include "RZCountView.h"

#include <platform/Assert.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

RZCountView::RZCountView(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* field = new QLabel(this);
    field->setAlignment(Qt::AlignCenter);
    layout->addWidget(field);
    setCountTextField(field);
}

void RZCountView::setCountTextField(QLabel* field)
{
    m_countTextField = field;
    if (!field)
        return;
    QPalette palette = field->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    field->setPalette(palette);
    field->setText(QString());
    m_count = -2; // so that 0 below is a change
    setCount(0);
}

void RZCountView::setCount(qint64 count)
{
    QV_ASSERT_TEXT(count < 2147483647, QStringLiteral("too large!"));
    if (count != m_count) {
        m_count = count;
        if (m_countTextField) {
            if (count == 0)
                m_countTextField->setText(QString());
            else if (count < 0)
                m_countTextField->setText(QStringLiteral("..."));
            else
                m_countTextField->setText(QString::number(count));
        }
        update();
    }
    updateGeometry();
}

QSize RZCountView::sizeHint() const
{
    const QSize text = m_countTextField ? m_countTextField->sizeHint() : QSize();
    // The 12 and 4 are the layout's margins, 6 + 6 and 2 + 2. A label 5 wide gives 17, raised to
    // 20, so a single digit still gets a plate of some width.
    return QSize(std::max(text.width() + 12, 20), text.height() + 4);
}

void RZCountView::paintEvent(QPaintEvent* event)
{
    if (m_count != 0) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = QRectF(rect()).adjusted(0, 2, 0, -2);
        QPainterPath path;
        // Half the height as radius makes the ends semicircles: a widget 20 high has a plate 16
        // high with radius 8.
        path.addRoundedRect(plate, plate.height() / 2, plate.height() / 2);
        painter.fillPath(path, QColor::fromRgbF(137 / 255.0, 153 / 255.0, 188 / 255.0, 1.0));
    }
    QWidget::paintEvent(event);
}
