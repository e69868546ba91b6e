#pragma once

#include <QColor>
#include <QWidget>

// A section of the detail pane and the purchase panels: an optional
// background and up to four one-point lines at the edges.
class RZFrameView : public QWidget
{
    Q_OBJECT
public:
    explicit RZFrameView(QWidget* parent = nullptr);

    bool hideUpperLine() const { return m_hideUpperLine; }
    void setHideUpperLine(bool hide) { m_hideUpperLine = hide; }
    bool hideLowerLine() const { return m_hideLowerLine; }
    void setHideLowerLine(bool hide) { m_hideLowerLine = hide; }
    bool hideRightLine() const { return m_hideRightLine; }
    void setHideRightLine(bool hide) { m_hideRightLine = hide; }
    bool hideLeftLine() const { return m_hideLeftLine; }
    void setHideLeftLine(bool hide) { m_hideLeftLine = hide; }

    // An invalid colour is "none".
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& color) { m_lineColor = color; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }

    void setAllLinesHidden();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hideUpperLine = false;
    bool m_hideLowerLine = false;
    bool m_hideRightLine = false;
    bool m_hideLeftLine = false;
    QColor m_lineColor;
    QColor m_backgroundColor;
};
