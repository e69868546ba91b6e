#pragma once

class QMainWindow;
class QWidget;

// Window helpers for main windows whose content view is the central widget.

// 0 without a tool bar, else the window frame's height minus the content
// view's height (title bar, menu bar and tool bar together).
float mvToolbarHeight(const QMainWindow* window);

// Makes view the content view and resizes the window to it, keeping the
// window centred horizontally and its top edge in place, within the screen's
// available area (moved sideways only as far as needed). The old content view
// is hidden and handed back without a parent (its owner keeps it).
void mvChangeContentViewToView(QMainWindow* window, QWidget* view, bool display, bool animate);

// Shakes the window sideways for a quarter of a second ("no").
void mvShakeWindow(QWidget* window);
