#pragma once

#include <QFocusFrame>

// A ring in the highlight colour around the window's focused widget where
// the widget shows no focus of its own (lists, tool buttons, custom views):
// every Tab stop shows where the keys go. One per window.
class MVFocusRing : public QFocusFrame
{
public:
    static void install(QWidget* window);
    // Whether a widget draws its own focus (text fields, push buttons, pop-ups).
    static bool showsFocusItself(const QWidget* widget);

protected:
    explicit MVFocusRing(QWidget* window);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
