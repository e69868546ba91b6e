#pragma once

#include <app/controls/MVKeywordView.h>

// The detail pane's Description/Details/Images bar: a keyword bar with the
// segment bar's own pictures ("itemDetail-toolbarBtn_..."), fonts and
// colours, centred, without background or frame.
class RZItemDetailToolbarView : public MVKeywordView
{
    Q_OBJECT
public:
    explicit RZItemDetailToolbarView(QWidget* parent = nullptr);

    MVTextAttributes attributesForSelectedKeyword() const;
    MVTextAttributes attributesForPressedKeyword() const;
    MVTextAttributes fontAttributes() const override;

protected:
    QImage imageNamed(const QString& name) const override;
    std::optional<MVStyledLabel> getAttributedStringToDrawForKeyword(const QString& keyword,
                                                                     const QImage& badgeImage) const override;
};
