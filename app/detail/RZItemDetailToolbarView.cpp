/*
 * Gives a keyword bar its own look by answering the base class's requests for pictures and text. A
 * state name such as "Keyword0H" becomes a picture name in imageNamed(), and the picture's name
 * later tells getAttributedStringToDrawForKeyword() which state it is labelling. The two methods
 * therefore have to agree on the part after the last underscore.
 */
#include "RZItemDetailToolbarView.h"

#include <app/resources/RZResources.h>

#include <QGuiApplication>

RZItemDetailToolbarView::RZItemDetailToolbarView(QWidget* parent) : MVKeywordView(parent)
{
    setDrawsBackground(false);
    setDrawsFrame(false);
    setBadgeHeight(19);
    setLabelOffset(QSizeF(0, 1));
    setAlignment(1);
}

QImage RZItemDetailToolbarView::imageNamed(const QString& name) const
{
    // A name without a mapping is kept, so "Keyword1H" becomes "itemDetail-toolbarBtn_Keyword1H",
    // a state the label code below tests for.
    QString mapped = name;
    if (name == QLatin1String("Keyword0H"))
        mapped = QStringLiteral("pressed");
    else if (name == QLatin1String("Keyword1N"))
        mapped = QStringLiteral("selected");
    else if (name == QLatin1String("Keyword0-hover"))
        mapped = QStringLiteral("hover");
    return lookUpImage(QStringLiteral("itemDetail-toolbarBtn_") + mapped);
}

std::optional<MVStyledLabel> RZItemDetailToolbarView::getAttributedStringToDrawForKeyword(
    const QString& keyword, const QImage& badgeImage) const
{
    // "itemDetail-toolbarBtn_pressed" gives "pressed"; a name with no underscore comes back whole.
    const QString state = mvImageName(badgeImage).section(QLatin1Char('_'), -1);
    // The selected segment keeps its light text on its dark badge, also
    // under the pointer and while pressed.
    if (state == QLatin1String("selected") || state == QLatin1String("Keyword1-hover") ||
        state == QLatin1String("Keyword1H"))
        return MVStyledLabel{keyword, attributesForSelectedKeyword()};
    if (state == QLatin1String("pressed"))
        return MVStyledLabel{keyword, attributesForPressedKeyword()};
    // The remaining states, such as "hover", get no label from here.
    return std::nullopt;
}

MVTextAttributes RZItemDetailToolbarView::fontAttributes() const
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(12); // the bar's 19-point badges are laid out for it
    return MVTextAttributes{font, RZNamedColor(QStringLiteral("keywordViewTextColor"), palette())};
}

MVTextAttributes RZItemDetailToolbarView::attributesForSelectedKeyword() const
{
    MVTextAttributes attributes = fontAttributes();
    attributes.color = RZNamedColor(QStringLiteral("keywordViewSelectedTextColor"), palette());
    return attributes;
}

MVTextAttributes RZItemDetailToolbarView::attributesForPressedKeyword() const
{
    return fontAttributes();
}
