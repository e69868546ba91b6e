/*
 * Shows the keywords of an array controller as a row of badges, with a chevron menu for those that
 * do not fit. Badge pictures are composed per keyword and state and cached, and their widths drive
 * both painting and hit testing. Mouse events track a hovered and a pressed keyword, and a
 * completed click or a menu choice goes through userSelectedKeyword to the controller. The
 * controller's signals come back to the view, which tells the delegate and repaints. Painting also
 * records the chevron's place and the overflow keywords, which the next press relies on.
 */
#include "MVKeywordView.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <app/resources/RZResources.h>
#include <platform/Assert.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace {

const QString kImageNameKey = QStringLiteral("name");

struct StateInfo {
    const char* imageName;
    bool canBeNil;
};

// Indexed by BadgeState's number, as the image caches are, so the rows must stay in the enum's
// order.
const StateInfo kStates[6] = {
    {"Keyword0N", false},     // Normal
    {"Keyword1N", false},     // Selected
    {"Keyword0H", true},      // Pressed
    {"Keyword1H", true},      // PressedSelected
    {"Keyword0-hover", true}, // Hover
    {"Keyword1-hover", true}, // HoverSelected
};

int index(MVKeywordView::BadgeState state)
{
    return int(state);
}

// Where a label's baseline goes for a text box whose bottom stands `bottom`
// points above the badge's lower edge.
qreal baselineFor(const QFont& font, qreal badgeHeight, qreal bottom)
{
    // Painter coordinates grow downwards, so the distance from the lower edge is taken off the
    // height. A badge 20 high with bottom 2 and a descent of 3 has its baseline at 15.
    return badgeHeight - bottom - QFontMetricsF(font).descent();
}

} // namespace

QString mvImageName(const QImage& image)
{
    return image.text(kImageNameKey);
}

MVKeywordView::MVKeywordView(QWidget* parent)
    : QWidget(parent), m_backgroundColor(QColor::fromRgbF(240 / 255.0, 240 / 255.0, 240 / 255.0, 1.0))
{
    setMouseTracking(true);
}

MVKeywordView::~MVKeywordView()
{
    // The controller is shared and may outlive the view, so its signals are cut before the view's
    // members go.
    for (const QMetaObject::Connection& c : m_observations)
        disconnect(c);
}

void MVKeywordView::setArrayController(std::shared_ptr<MVKeywordArrayController> controller)
{
    // The old controller may live on elsewhere. Still connected, its changes would reach this
    // view, and after a null controller was set selectionChanged would use a null pointer.
    for (const QMetaObject::Connection& c : m_observations)
        disconnect(c);
    m_observations.clear();
    m_arrayController = std::move(controller);
    if (m_arrayController) {
        m_observations.append(connect(m_arrayController.get(), &MVKeywordArrayController::arrangedObjectsChanged,
                                      this, &MVKeywordView::arrangedObjectsChanged));
        m_observations.append(connect(m_arrayController.get(), &MVKeywordArrayController::selectionChanged, this,
                                      &MVKeywordView::selectionChanged));
    }
    update();
}

const QHash<QString, QImage>& MVKeywordView::imageCache(BadgeState state) const
{
    return m_imageCaches[index(state)];
}

// A text set here is used without asking the delegate, until the arranged keywords change. The
// text comes first, the keyword it belongs to second.
void MVKeywordView::setCachedStringsToDrawObject(const QString& text, const QString& keyword)
{
    m_cachedStringsToDraw.insert(keyword, text);
}

void MVKeywordView::setCachedTooltip(const QString& tooltip, const QString& keyword)
{
    m_cachedTooltips.insert(keyword, tooltip);
}

void MVKeywordView::removeCachedTooltipForKeyword(const QString& keyword)
{
    m_cachedTooltips.remove(keyword);
}

QStringList MVKeywordView::keywords() const
{
    return m_arrayController ? m_arrayController->arrangedObjects() : QStringList();
}

bool MVKeywordView::isSelected(const QString& keyword) const
{
    return m_arrayController && m_arrayController->isSelected(keyword);
}

MVKeywordViewDelegate* MVKeywordView::delegateInterface() const
{
    // Null both without a delegate and for one that does not implement MVKeywordViewDelegate, so
    // callers test the result.
    return dynamic_cast<MVKeywordViewDelegate*>(m_delegate.data());
}

// --- Labels ---

// The cached text, else the delegate's answer (cached when not null).
std::optional<QString> MVKeywordView::cachedOrAsked(
    QHash<QString, QString>& cache, const QString& keyword,
    std::optional<QString> (MVKeywordViewDelegate::*ask)(MVKeywordView*, const QString&)) const
{
    const auto cached = cache.constFind(keyword);
    if (cached != cache.constEnd())
        return *cached;
    MVKeywordViewDelegate* delegate = delegateInterface();
    if (!delegate)
        return std::nullopt;
    const std::optional<QString> answer = (delegate->*ask)(const_cast<MVKeywordView*>(this), keyword);
    // A null string is handed back but not stored, so the delegate is asked again next time. An
    // empty string that is not null is stored like other text.
    if (answer && !answer->isNull())
        cache.insert(keyword, *answer);
    return answer;
}

QString MVKeywordView::getStringToDrawForKeyword(const QString& keyword) const
{
    // An answer from the delegate wins, even an empty one. Only without an answer is the keyword
    // looked up in the strings table or shown as it is.
    if (const std::optional<QString> text = cachedOrAsked(m_cachedStringsToDraw, keyword,
                                                          &MVKeywordViewDelegate::keywordViewStringToDrawForKeyword))
        return *text;
    if (m_displayLocalizedStrings)
        return MVLocalizedStringFromTable(keyword, m_localizableStringsTable);
    return keyword;
}

QString MVKeywordView::getTooltipForKeyword(const QString& keyword) const
{
    return cachedOrAsked(m_cachedTooltips, keyword, &MVKeywordViewDelegate::keywordViewTooltipForKeyword)
        .value_or(QString());
}

std::optional<MVStyledLabel> MVKeywordView::attributedStringForKeyword(const QString& keyword,
                                                                       const QImage& badgeImage) const
{
    // The delegate's styled label goes before the view's own. When neither gives one, measuring
    // and drawing both fall back to plain text in fontAttributes.
    if (MVKeywordViewDelegate* delegate = delegateInterface()) {
        if (std::optional<MVStyledLabel> answer =
                delegate->keywordViewAttributedStringToDrawForKeyword(const_cast<MVKeywordView*>(this), keyword))
            return answer;
    }
    return getAttributedStringToDrawForKeyword(keyword, badgeImage);
}

std::optional<MVStyledLabel> MVKeywordView::getAttributedStringToDrawForKeyword(const QString&, const QImage&) const
{
    return std::nullopt;
}

std::optional<MVStyledLabel> MVKeywordView::getAttributedStringToDrawEmbossingForKeyword(const QString&) const
{
    return std::nullopt;
}

MVTextAttributes MVKeywordView::fontAttributes() const
{
    // Made at the first call and kept, so the application's font must be set by then.
    static const MVTextAttributes shared = [] {
        // Sizes in points of the layout, which are our logical pixels.
        QFont font = QGuiApplication::font();
        font.setPixelSize(11);
        return MVTextAttributes{font, QColor(Qt::black)};
    }();
    return shared;
}

qreal MVKeywordView::measureTextWidth(const QString& text, const QFont& font) const
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

qreal MVKeywordView::widthForKeyword(const QString& keyword, const QImage& badgeImage) const
{
    qreal width;
    if (const std::optional<MVStyledLabel> styled = attributedStringForKeyword(keyword, badgeImage))
        width = measureTextWidth(styled->text, styled->attributes.font);
    else
        width = measureTextWidth(getStringToDrawForKeyword(keyword), fontAttributes().font);
    // Whole points, and not below the minimum: with a minimum of 20, 41.7 becomes 41 and 12.3
    // becomes 20.
    return std::max(std::floor(width), m_minBadgeSize);
}

// --- Badge pictures ---

QImage MVKeywordView::lookUpImage(const QString& name)
{
    QImage image = RZImageNamed(name).toImage();
    // The name travels inside the image, so a composed badge can carry it on and mvImageName can
    // read it back.
    if (!image.isNull())
        image.setText(kImageNameKey, name);
    return image;
}

QImage MVKeywordView::imageNamed(const QString& name) const
{
    return lookUpImage(name);
}

QImage MVKeywordView::imageForKeyword(const QString& keyword) const
{
    const bool selected = isSelected(keyword);
    // A press goes before a hover. A state without a picture falls through to the normal or
    // selected badge, and a pressed badge does not try the hover picture.
    if (!m_clickedKeyword.isNull() && keyword == m_clickedKeyword) {
        const QImage pressed =
            imageForKeyword(keyword, selected ? BadgeState::PressedSelected : BadgeState::Pressed, true);
        if (!pressed.isNull())
            return pressed;
    } else if (!m_keywordUnderMouse.isNull() && keyword == m_keywordUnderMouse) {
        const QImage hover = imageForKeyword(keyword, selected ? BadgeState::HoverSelected : BadgeState::Hover, true);
        if (!hover.isNull())
            return hover;
    }
    return imageForKeyword(keyword, selected ? BadgeState::Selected : BadgeState::Normal, false);
}

QImage MVKeywordView::imageForKeyword(const QString& keyword, BadgeState state, bool canBeNil) const
{
    QHash<QString, QImage>& cache = m_imageCaches[index(state)];
    const auto cached = cache.constFind(keyword);
    if (cached != cache.constEnd())
        return *cached;
    const QString imageName = QString::fromLatin1(kStates[index(state)].imageName);
    const QImage base = imageNamed(imageName);
    // A missing optional picture is an ordinary result, neither cached nor asserted. For the
    // normal and selected states a null image fails the assertion below.
    if (base.isNull() && canBeNil)
        return QImage();
    const QImage image = base.isNull() ? QImage() : computeImageForKeyword(keyword, base);
    QV_ASSERT_TEXT(!image.isNull(),
                   mvFormat("could not create image for keyword '%@' and imageName: %@", keyword, imageName));
    cache.insert(keyword, image);
    return image;
}

QImage MVKeywordView::computeImageForKeyword(const QString& keyword, const QImage& badgeImage) const
{
    const qreal labelWidth = widthForKeyword(keyword, badgeImage);
    const qreal ratio = badgeImage.devicePixelRatio();
    const qreal width = labelWidth + 18, height = m_badgeHeight, corner = m_cornerWidth;
    // The layout is in points, the image in pixels: a label 40 wide gives 58 points, which at
    // ratio 2 is 116 pixels.
    QImage image(qRound(width * ratio), qRound(height * ratio), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // Set before the painter opens, so that the target rectangles below can stay in points.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    image.setText(kImageNameKey, mvImageName(badgeImage));

    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source rectangles are in pixels, targets in points. With a corner of 9 and a label 40 wide
    // the three parts cover 0 to 9, 9 to 49 and 49 to 58, so they join without a gap.
    const qreal baseWidth = badgeImage.width(), baseHeight = badgeImage.height(); // pixels
    // Left cap, the one stretchable column, right cap.
    painter.drawImage(QRectF(0, 0, corner, height), badgeImage, QRectF(0, 0, corner * ratio, baseHeight));
    painter.drawImage(QRectF(corner, 0, labelWidth, height), badgeImage,
                      QRectF(corner * ratio, 0, 1 * ratio, baseHeight));
    painter.drawImage(QRectF(width - corner, 0, corner, height), badgeImage,
                      QRectF(baseWidth - corner * ratio, 0, corner * ratio, baseHeight));

    const std::optional<MVStyledLabel> styled = attributedStringForKeyword(keyword, badgeImage);
    const qreal styledWidth = styled ? measureTextWidth(styled->text, styled->attributes.font) : 0;
    // Painted before the label, so that the label lies over it. In the same font and with no label
    // offset, 1.9 against 2 puts it a tenth of a point lower.
    if (const std::optional<MVStyledLabel> emboss = getAttributedStringToDrawEmbossingForKeyword(keyword)) {
        painter.setFont(emboss->attributes.font);
        painter.setPen(emboss->attributes.color);
        const qreal x = std::floor((labelWidth - styledWidth) * 0.5 + corner);
        painter.drawText(QPointF(x, baselineFor(emboss->attributes.font, height, 1.9)), emboss->text);
    }
    MVStyledLabel label;
    if (styled) {
        label = *styled;
    } else {
        label.text = getStringToDrawForKeyword(keyword);
        label.attributes = fontAttributes();
    }
    const qreal textWidth = styled ? styledWidth : measureTextWidth(label.text, label.attributes.font);
    // A positive offset width moves the label right; a positive offset height, added to the bottom
    // distance below, moves it up.
    const qreal x = m_labelOffset.width() + std::floor((labelWidth - textWidth) * 0.5 + corner);
    painter.setFont(label.attributes.font);
    painter.setPen(label.attributes.color);
    painter.drawText(QPointF(x, baselineFor(label.attributes.font, height, m_labelOffset.height() + 2)), label.text);
    return image;
}

// --- Geometry ---

QPointF MVKeywordView::startPointForImages() const
{
    qreal x = m_badgeSpacing;
    const qreal y = std::floor((height() - m_badgeHeight) * 0.5);
    if (m_alignment == 1 || m_alignment == 2) {
        qreal sum = 0;
        for (const QString& keyword : keywords())
            sum += widthForKeyword(keyword, imageForKeyword(keyword));
        x = m_alignment == 1 ? m_badgeSpacing + std::floor((width() - sum) * 0.5)
                             : m_badgeSpacing + std::floor(width() - sum);
    }
    return QPointF(x, y);
}

QRectF MVKeywordView::rectForKeyWordAtIndex(qsizetype index) const
{
    const QStringList all = keywords();
    QV_ASSERT_TEXT(index >= 0 && index < all.size(), QStringLiteral("MVKeywordView: keyword index out ouf bounds"));
    QPointF point = startPointForImages();
    // Must advance as paintEvent does, or clicks would miss the badges drawn. Starting at 4 with a
    // spacing of 4, badges 58, 40 and 50 wide begin at 4, 66 and 110.
    for (qsizetype i = 0; i < index; ++i)
        point.rx() += imageForKeyword(all[i]).deviceIndependentSize().width() + m_badgeSpacing;
    return QRectF(point, imageForKeyword(all[index]).deviceIndependentSize());
}

bool MVKeywordView::keywordAtIndexFitsInBounds(qsizetype index, const QRectF& bounds) const
{
    return bounds.contains(rectForKeyWordAtIndex(index));
}

bool MVKeywordView::canDrawKeywordAtIndex(qsizetype index) const
{
    const QRectF bounds(rect());
    if (!keywordAtIndexFitsInBounds(index, bounds))
        return false;
    // The last keyword needs no room for a chevron, and neither does one whose follower fits,
    // since the chevron can then take the follower's place.
    if (index + 1 >= keywords().size() || keywordAtIndexFitsInBounds(index + 1, bounds))
        return true;
    // Otherwise the chevron comes right after this badge and needs room: with a spacing of 4, more
    // than 24 points must be left.
    return bounds.width() - rectForKeyWordAtIndex(index).right() > 2 * m_badgeSpacing + 16;
}

qsizetype MVKeywordView::drawableCount() const
{
    const qsizetype count = keywords().size();
    // Stops at the first that cannot be drawn, as paintEvent does. A narrower keyword further on
    // is in the menu, not on the bar, and must not be hit.
    for (qsizetype i = 0; i < count; ++i)
        if (!canDrawKeywordAtIndex(i))
            return i;
    return count;
}

QString MVKeywordView::keywordAtPoint(const QPointF& point) const
{
    const QStringList all = keywords();
    const qsizetype count = drawableCount();
    for (qsizetype i = 0; i < count; ++i)
        if (rectForKeyWordAtIndex(i).contains(point))
            return all[i];
    return QString();
}

QSize MVKeywordView::sizeHint() const
{
    // Badges 20 high ask for 26, which leaves 3 above and 3 below.
    return QSize(300, int(std::ceil(m_badgeHeight)) + 6);
}

// --- Drawing ---

void MVKeywordView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_drawsBackground)
        painter.fillRect(event->rect(), m_backgroundColor);
    // Reset on every paint, so that a press cannot meet a chevron that is no longer drawn; a null
    // rectangle contains no point.
    m_lastChevronRect = QRectF();
    m_overflowKeywords.clear();
    const QStringList all = keywords();
    QPointF point = startPointForImages();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (!canDrawKeywordAtIndex(i)) {
            const QImage chevron = lookUpImage(QStringLiteral("ToolbarChevron"));
            const QSizeF size = chevron.deviceIndependentSize();
            // Placed from the right edge, wherever the badges end: in a view 300 wide with a
            // spacing of 4, a picture 12 wide starts at 284.
            m_lastChevronRect = QRectF(width() - (size.width() + m_badgeSpacing), (height() - size.height()) * 0.5,
                                       size.width(), size.height());
            painter.drawImage(m_lastChevronRect, chevron);
            m_overflowKeywords = all.mid(i);
            break;
        }
        const QImage image = imageForKeyword(all[i]);
        painter.drawImage(QRectF(point, image.deviceIndependentSize()), image);
        point.rx() += image.deviceIndependentSize().width() + m_badgeSpacing;
    }
    if (m_drawsFrame) {
        painter.setPen(Qt::darkGray);
        painter.setBrush(Qt::NoBrush);
        // The half point keeps the thin line whole inside the bounds instead of centred on their
        // edge.
        painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
}

// --- Mouse ---

void MVKeywordView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (m_lastChevronRect.contains(event->position())) {
        displayOverflowPopupForEvent(event);
        return;
    }
    const QString keyword = keywordAtPoint(event->position());
    if (keyword.isNull())
        return;
    // m_pressedKeyword remembers where the press began until the release. m_clickedKeyword is the
    // one shown as pressed, and is null while the pointer is elsewhere.
    m_clickedKeyword = keyword;
    m_pressedKeyword = keyword;
    update();
}

void MVKeywordView::mouseMoveEvent(QMouseEvent* event)
{
    const QString under = keywordAtPoint(event->position());
    setKeywordUnderMouse(under);
    if (m_pressedKeyword.isNull() || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging from A onto B takes the pressed look off A, and coming back restores it. B does not
    // become pressed.
    if (under != m_clickedKeyword) {
        m_clickedKeyword = under == m_pressedKeyword ? m_pressedKeyword : QString();
        update();
    }
}

void MVKeywordView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_pressedKeyword.isNull())
        return;
    const QString pressed = m_pressedKeyword;
    const bool stillOver = !m_clickedKeyword.isNull();
    // Cleared before the selection changes, because that calls the delegate, which should find no
    // press under way.
    m_pressedKeyword.clear();
    m_clickedKeyword.clear();
    if (stillOver)
        userSelectedKeyword(pressed, event->modifiers());
    update();
}

void MVKeywordView::leaveEvent(QEvent* event)
{
    setKeywordUnderMouse(QString());
    QWidget::leaveEvent(event);
}

void MVKeywordView::setKeywordUnderMouse(const QString& keyword)
{
    if (keyword == m_keywordUnderMouse)
        return;
    m_keywordUnderMouse = keyword;
    update();
}

bool MVKeywordView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString keyword = keywordAtPoint(help->pos());
        const QString tooltip = keyword.isNull() ? QString() : getTooltipForKeyword(keyword);
        if (tooltip.isEmpty()) {
            QToolTip::hideText();
            // Ignoring the event lets Qt offer it to the parent widget.
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tooltip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

// --- Overflow menu ---

QMenu* MVKeywordView::overflowMenu() const
{
    return m_overflowMenu.data();
}

QMenu* MVKeywordView::makeOverflowMenu()
{
    auto* menu = new QMenu(this);
    QFont small = menu->font();
    small.setPointSizeF(11);
    menu->setFont(small);
    menu->setToolTipsVisible(true);
    for (const QString& keyword : m_overflowKeywords) {
        QAction* item = menu->addAction(getStringToDrawForKeyword(keyword));
        // The title may be localized or come from the delegate, so the item carries the keyword
        // itself for the check marks.
        item->setData(keyword);
        item->setToolTip(getTooltipForKeyword(keyword));
        item->setCheckable(true);
        // The keyword is captured by value because painting rebuilds m_overflowKeywords, also
        // while the menu is open.
        connect(item, &QAction::triggered, this, [this, keyword] { keywordSelectedFromPopup(keyword); });
    }
    // Checks follow the selection each time the menu opens.
    auto validate = [this, menu] {
        for (QAction* item : menu->actions()) {
            item->setEnabled(true);
            item->setChecked(isSelected(item->data().toString()));
        }
    };
    validate();
    connect(menu, &QMenu::aboutToShow, this, validate);
    return menu;
}

void MVKeywordView::displayOverflowPopupForEvent(QMouseEvent* event)
{
    QMenu* menu = makeOverflowMenu();
    // Each press on the chevron builds a new menu, so a closed one deletes itself rather than pile
    // up as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_overflowMenu = menu;
    menu->popup(event->globalPosition().toPoint());
}

void MVKeywordView::keywordSelectedFromPopup(const QString& keyword)
{
    userSelectedKeyword(keyword);
}

// --- Selection ---

void MVKeywordView::userSelectedKeyword(const QString& keyword)
{
    userSelectedKeyword(keyword, QGuiApplication::keyboardModifiers());
}

void MVKeywordView::userSelectedKeyword(const QString& keyword, Qt::KeyboardModifiers modifiers)
{
    // The local copy keeps the controller alive to the end, even if a delegate call replaces the
    // view's controller.
    const std::shared_ptr<MVKeywordArrayController> controller = m_arrayController;
    if (controller) {
        if (controller->isSelected(keyword)) {
            // Unless an empty selection is allowed, the last keyword stays: with A and B selected
            // in multiple mode, B can be clicked off, but then A cannot.
            if (m_allowsEmptySelection || (m_allowsMultipleSelection && controller->selectedObjects().size() >= 2)) {
                controller->removeSelectedObjects({keyword});
                if (MVKeywordViewDelegate* delegate = delegateInterface())
                    delegate->keywordViewDidUnselectKeyword(this, keyword);
            }
        } else {
            if (m_allowsMultipleSelection ||
                ((modifiers & Qt::ShiftModifier) && m_requiresShiftKeyForMultipleSelection)) {
                controller->addSelectedObjects({keyword});
            } else {
                // Told before the change, while selectedObjects still lists those about to go.
                // With A selected and B clicked, the delegate hears that A is unselected, then
                // that the selection is now B, then that B is selected.
                if (MVKeywordViewDelegate* delegate = delegateInterface())
                    delegate->keywordViewDidUnselectKeywords(this, controller->selectedObjects());
                controller->setSelectedObjects({keyword});
            }
            if (MVKeywordViewDelegate* delegate = delegateInterface())
                delegate->keywordViewDidSelectKeyword(this, keyword);
        }
    }
    update();
}

void MVKeywordView::arrangedObjectsChanged()
{
    // Texts and tooltips set from outside are dropped too, and have to be set again after the
    // keywords change.
    if (!m_cachedStringsToDraw.isEmpty())
        m_cachedStringsToDraw = {};
    if (!m_cachedTooltips.isEmpty())
        m_cachedTooltips = {};
    update();
}

void MVKeywordView::selectionChanged()
{
    // Runs for changes made by other code as well as for clicks. The controller is not null here,
    // because its connections are cut before it is replaced.
    if (MVKeywordViewDelegate* delegate = delegateInterface())
        delegate->keywordViewSelectionChangedTo(this, m_arrayController->selectedObjects());
    update();
}
