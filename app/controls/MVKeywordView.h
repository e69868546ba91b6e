#pragma once

#include "MVKeywordArrayController.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QMenu;
class MVKeywordView;

// How a label is written: font and colour.
struct MVTextAttributes {
    QFont font;
    QColor color;
};

// A label with its own attributes (the bar draws it unchanged).
struct MVStyledLabel {
    QString text;
    MVTextAttributes attributes;
};

// What the owner of a keyword bar may answer or hear. Every call is optional:
// the defaults answer nothing (std::nullopt) and ignore the news. The bar
// holds its delegate weakly (see MVKeywordView::setDelegate).
class MVKeywordViewDelegate
{
public:
    virtual ~MVKeywordViewDelegate() = default;

    // The label text (a null text answered counts as an answer).
    virtual std::optional<QString> keywordViewStringToDrawForKeyword(MVKeywordView*, const QString&)
    {
        return std::nullopt;
    }
    virtual std::optional<QString> keywordViewTooltipForKeyword(MVKeywordView*, const QString&)
    {
        return std::nullopt;
    }
    // A styled label; wins over the bar's own styled label.
    virtual std::optional<MVStyledLabel> keywordViewAttributedStringToDrawForKeyword(MVKeywordView*, const QString&)
    {
        return std::nullopt;
    }
    virtual void keywordViewDidSelectKeyword(MVKeywordView*, const QString&) {}
    virtual void keywordViewDidUnselectKeyword(MVKeywordView*, const QString&) {}
    // The selection about to be replaced.
    virtual void keywordViewDidUnselectKeywords(MVKeywordView*, const QStringList&) {}
    virtual void keywordViewSelectionChangedTo(MVKeywordView*, const QStringList&) {}
};

// The name a badge picture was looked up by (kept in the image's text).
QString mvImageName(const QImage& image);

// A bar of selectable badges, one per keyword of its array controller, with
// hover and pressed states, tooltips, and an overflow menu behind a chevron
// when the badges do not fit. Subclasses replace the pictures (imageNamed),
// the styled labels and the plain-label attributes. Main thread only.
class MVKeywordView : public QWidget
{
    Q_OBJECT
public:
    // Badge states and the pictures they are made from.
    enum class BadgeState { Normal, Selected, Pressed, PressedSelected, Hover, HoverSelected };

    explicit MVKeywordView(QWidget* parent = nullptr);
    ~MVKeywordView() override;

    bool drawsFrame() const { return m_drawsFrame; }
    void setDrawsFrame(bool draws) { m_drawsFrame = draws; update(); }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws) { m_drawsBackground = draws; update(); }
    bool allowsEmptySelection() const { return m_allowsEmptySelection; }
    void setAllowsEmptySelection(bool allows) { m_allowsEmptySelection = allows; }
    bool allowsMultipleSelection() const { return m_allowsMultipleSelection; }
    void setAllowsMultipleSelection(bool allows) { m_allowsMultipleSelection = allows; }
    bool requiresShiftKeyForMultipleSelection() const { return m_requiresShiftKeyForMultipleSelection; }
    void setRequiresShiftKeyForMultipleSelection(bool required) { m_requiresShiftKeyForMultipleSelection = required; }
    bool displayLocalizedStrings() const { return m_displayLocalizedStrings; }
    void setDisplayLocalizedStrings(bool display) { m_displayLocalizedStrings = display; }

    // The bar follows the controller it holds (its keywords and selection);
    // a new controller replaces the old one's observation.
    std::shared_ptr<MVKeywordArrayController> arrayController() const { return m_arrayController; }
    void setArrayController(std::shared_ptr<MVKeywordArrayController> controller);

    // Weak: `delegate` is a QObject that also implements MVKeywordViewDelegate.
    QObject* delegate() const { return m_delegate.data(); }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    qreal badgeSpacing() const { return m_badgeSpacing; }
    void setBadgeSpacing(qreal spacing) { m_badgeSpacing = spacing; update(); }
    qreal badgeHeight() const { return m_badgeHeight; }
    void setBadgeHeight(qreal height) { m_badgeHeight = height; update(); }
    qreal minBadgeSize() const { return m_minBadgeSize; }
    void setMinBadgeSize(qreal size) { m_minBadgeSize = size; update(); }
    qreal cornerWidth() const { return m_cornerWidth; }
    void setCornerWidth(qreal width) { m_cornerWidth = width; update(); }
    // 0 left, 1 centred, 2 right.
    qint64 alignment() const { return m_alignment; }
    void setAlignment(qint64 alignment) { m_alignment = alignment; update(); }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; update(); }
    QString localizableStringsTable() const { return m_localizableStringsTable; }
    void setLocalizableStringsTable(const QString& table) { m_localizableStringsTable = table; }
    QSizeF labelOffset() const { return m_labelOffset; }
    void setLabelOffset(const QSizeF& offset) { m_labelOffset = offset; }

    // Renewed by each paint: the chevron's rectangle (empty when none is
    // drawn) and the keywords behind it.
    QRectF lastChevronRect() const { return m_lastChevronRect; }
    QStringList overflowKeywords() const { return m_overflowKeywords; }
    QString clickedKeyword() const { return m_clickedKeyword; }
    QString keywordUnderMouse() const { return m_keywordUnderMouse; }

    // Caches (per keyword); the label and tooltip caches empty when the
    // keywords change, the badge pictures stay.
    const QHash<QString, QImage>& imageCache(BadgeState state) const;
    const QHash<QString, QString>& cachedStringsToDraw() const { return m_cachedStringsToDraw; }
    const QHash<QString, QString>& cachedTooltips() const { return m_cachedTooltips; }
    void setCachedStringsToDrawObject(const QString& text, const QString& keyword);
    void setCachedTooltip(const QString& tooltip, const QString& keyword);
    void removeCachedTooltipForKeyword(const QString& keyword);

    // Applies a click on the keyword to the selection (with the application's
    // current keyboard modifiers).
    void userSelectedKeyword(const QString& keyword);
    void userSelectedKeyword(const QString& keyword, Qt::KeyboardModifiers modifiers);

    // Geometry. An index at or beyond the keyword count raises
    // "MVKeywordView: keyword index out ouf bounds".
    QPointF startPointForImages() const;
    QRectF rectForKeyWordAtIndex(qsizetype index) const;
    bool keywordAtIndexFitsInBounds(qsizetype index, const QRectF& bounds) const;
    bool canDrawKeywordAtIndex(qsizetype index) const;
    // The first drawable badge under the point; empty when none.
    QString keywordAtPoint(const QPointF& point) const;
    qreal widthForKeyword(const QString& keyword, const QImage& badgeImage) const;

    // The current badge picture of the keyword (state by press, hover, selection).
    QImage imageForKeyword(const QString& keyword) const;
    QString getStringToDrawForKeyword(const QString& keyword) const;
    QString getTooltipForKeyword(const QString& keyword) const;
    std::optional<MVStyledLabel> attributedStringForKeyword(const QString& keyword, const QImage& badgeImage) const;

    // The overflow menu of the last chevron click while it is open.
    QMenu* overflowMenu() const;
    // A menu of the overflow keywords (checked when selected); the caller owns it.
    QMenu* makeOverflowMenu();

    QSize sizeHint() const override;

protected:
    // Override points.
    // The badge picture of that name; the base looks it up among the
    // program's pictures. The image's text "name" carries the name.
    virtual QImage imageNamed(const QString& name) const;
    virtual std::optional<MVStyledLabel> getAttributedStringToDrawForKeyword(const QString& keyword,
                                                                             const QImage& badgeImage) const;
    virtual std::optional<MVStyledLabel> getAttributedStringToDrawEmbossingForKeyword(const QString& keyword) const;
    // The plain label's attributes: the system font of 11 points.
    virtual MVTextAttributes fontAttributes() const;
    // How wide a text is in the font (a seam for exact widths in tests).
    virtual qreal measureTextWidth(const QString& text, const QFont& font) const;

    // The picture lookup of the base, for subclasses that rename.
    static QImage lookUpImage(const QString& name);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QStringList keywords() const;
    bool isSelected(const QString& keyword) const;
    MVKeywordViewDelegate* delegateInterface() const;
    std::optional<QString> cachedOrAsked(
        QHash<QString, QString>& cache, const QString& keyword,
        std::optional<QString> (MVKeywordViewDelegate::*ask)(MVKeywordView*, const QString&)) const;
    QImage imageForKeyword(const QString& keyword, BadgeState state, bool canBeNil) const;
    QImage computeImageForKeyword(const QString& keyword, const QImage& badgeImage) const;
    qsizetype drawableCount() const;
    void displayOverflowPopupForEvent(QMouseEvent* event);
    void keywordSelectedFromPopup(const QString& keyword);
    void arrangedObjectsChanged();
    void selectionChanged();
    void setKeywordUnderMouse(const QString& keyword);

    bool m_drawsFrame = true;
    bool m_drawsBackground = true;
    bool m_allowsEmptySelection = false;
    bool m_allowsMultipleSelection = false;
    bool m_requiresShiftKeyForMultipleSelection = false;
    bool m_displayLocalizedStrings = false;
    std::shared_ptr<MVKeywordArrayController> m_arrayController;
    QList<QMetaObject::Connection> m_observations;
    QPointer<QObject> m_delegate;
    qreal m_badgeSpacing = 4;
    qreal m_badgeHeight = 18;
    qreal m_minBadgeSize = 70;
    qreal m_cornerWidth = 9;
    qint64 m_alignment = 0;
    QColor m_backgroundColor;
    QString m_localizableStringsTable;
    mutable QHash<QString, QImage> m_imageCaches[6];
    mutable QHash<QString, QString> m_cachedStringsToDraw;
    mutable QHash<QString, QString> m_cachedTooltips;
    QString m_clickedKeyword;
    QString m_pressedKeyword; // the badge first pressed, while the button is down
    QStringList m_overflowKeywords;
    QString m_keywordUnderMouse;
    QSizeF m_labelOffset;
    QRectF m_lastChevronRect;
    QPointer<QMenu> m_overflowMenu;
};
