#pragma once

#include "MVShadow.h"

#include <QLabel>

// A label drawn with a shadow: by default opaque white, no blur, one point
// right and down (an engraved look on grey). Main thread only.
class MVShadowTextFieldCell : public QLabel
{
    Q_OBJECT
public:
    explicit MVShadowTextFieldCell(QWidget* parent = nullptr);
    explicit MVShadowTextFieldCell(const QString& text, QWidget* parent = nullptr);

    MVShadow shadow() const { return m_shadow; }
    void setShadow(const MVShadow& shadow) { m_shadow = shadow; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void commonInit();

    MVShadow m_shadow;
};
