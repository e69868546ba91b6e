#pragma once

#include <QLabel>
#include <QRectF>

// A text field that acts as a link: a click on its text (the text's width
// plus 7 points, never wider than the field) sends the field's action to its
// target (mvSetTarget/mvSetAction) with the field as argument, when both are
// set; the pointer is a pointing hand there. Clicks elsewhere do nothing and
// no editing starts. Main thread only.
class MVClickableTextField : public QLabel
{
    Q_OBJECT
public:
    explicit MVClickableTextField(QWidget* parent = nullptr);

    QRectF cursorRectForString() const;
    void resetCursorRects();
    void setStringValue(const QString& text);

protected:
    // How wide the text is as drawn.
    virtual qreal stringWidth() const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
