#pragma once

class QWidget;

// Esc and Ctrl+W close the window, as the desktop's dialogs and settings
// windows do. A key that closes one of the window's pop-ups (a combo box's
// list) is the pop-up's alone: the window stays.
void RZAddWindowCloseKeys(QWidget* window);
