#include "RZSourceListCells.h"

#include "RZFindingFailure.h"
#include "RZSourceListController.h"

#include <app/resources/RZResources.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVNSOperation.h>
#include <core/searches/RZCFindResultCache.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <platform/MainThread.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

const QString kSearchIcon = QStringLiteral("Sourcelist-Search");
const QString kFavoriteIcon = QStringLiteral("Sourcelist-Favorite");
const QString kSelectedSuffix = QStringLiteral("_selected");

RZCFindingAPIBlockOperationPtr findingOperation(const qv::Notification& n)
{
    return std::dynamic_pointer_cast<RZCFindingAPIBlockOperation>(n.object);
}

} // namespace

// --- RZSearchRequestCellView ---

RZSearchRequestCellView::RZSearchRequestCellView(QObject* parent) : QObject(parent), m_iconName(kSearchIcon)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, MVNSNotificationOperation_started, nullptr,
                       [this](const qv::Notification& n) { handleEBayOperationStarted(n); });
    center.addObserver(this, MVNSNotificationOperation_ended, nullptr,
                       [this](const qv::Notification& n) { handleEBayOperationEnded(n); });
    center.addObserver(this, kRZCReadItemsReceivedFromCloudNotifiation, nullptr,
                       [this](const qv::Notification& n) { handleReadItemsReceived(n); });
    center.addObserver(this, kRZItemListControllerUnreadCountChanged, nullptr,
                       [this](const qv::Notification& n) { handleUnreadCountChanged(n); });
}

RZSearchRequestCellView::~RZSearchRequestCellView()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

void RZSearchRequestCellView::setObjectValue(const RZCSearchRequestPtr& search)
{
    if (!search || !m_searchRequest || search->searchRequestID() != m_searchRequest->searchRequestID())
        m_failureMessage.clear();
    m_searchRequest = search;
    setShowUnreadCount(search && search->unreadCount() != 0);
    setOperationRunning(search && m_sourceListController &&
                        m_sourceListController->operationIsRunningForSearchRequestID(search->searchRequestID()));
    m_text = search && !search->title().isNull() ? search->title() : MVLocalizedString(QStringLiteral("untitled"));
    emit changed();
}

quint64 RZSearchRequestCellView::unreadCount() const
{
    return m_searchRequest ? m_searchRequest->unreadCount() : 0;
}

void RZSearchRequestCellView::setShowUnreadCount(bool show)
{
    if (m_showUnreadCount == show)
        return;
    m_showUnreadCount = show;
    emit changed();
}

void RZSearchRequestCellView::setFailureMessage(const QString& message)
{
    if (m_failureMessage == message)
        return;
    m_failureMessage = message;
    emit changed();
}

void RZSearchRequestCellView::setOperationRunning(bool running)
{
    if (m_operationRunning == running)
        return;
    m_operationRunning = running;
    emit changed();
}

void RZSearchRequestCellView::udpateUnreadCountTextField()
{
    if (!m_searchRequest)
        return;
    if (m_sourceListController)
        m_sourceListController->computeUnreadCountForSearchRequestID(m_searchRequest->searchRequestID(), m_findResult);
    setShowUnreadCount(m_searchRequest->unreadCount() != 0);
    emit changed();
}

void RZSearchRequestCellView::handleEBayOperationStarted(const qv::Notification& n)
{
    const auto op = findingOperation(n);
    if (!op || !m_searchRequest || op->context() != RZSourceListControllerFindContext())
        return;
    if (op->searchRequestID() == m_searchRequest->searchRequestID())
        setOperationRunning(true);
}

void RZSearchRequestCellView::handleEBayOperationEnded(const qv::Notification& n)
{
    // Matched by the search the operation ran for, so a failed search (no
    // result) still stops its spinner and a cancelled one stops only its own.
    const auto op = findingOperation(n);
    if (!op || !m_searchRequest || op->searchRequestID() != m_searchRequest->searchRequestID())
        return;
    const RZCFindResultPtr result = op->isCancelled() ? nullptr : op->findResult();
    if (result) {
        const QString searchRequestID = m_searchRequest->searchRequestID();
        RZCFindResultCache::sharedRZCFindResultCache().setFindResult(result, searchRequestID);
        m_findResult = result;
        setFailureMessage(QString());
        udpateUnreadCountTextField();
    } else if (!op->isCancelled()) {
        // The row says why its search brought nothing, until a run succeeds.
        setFailureMessage(RZFindingFailureMessage(*op));
    }
    setOperationRunning(false);
}

void RZSearchRequestCellView::handleReadItemsReceived(const qv::Notification&)
{
    udpateUnreadCountTextField();
}

void RZSearchRequestCellView::handleUnreadCountChanged(const qv::Notification& n)
{
    const auto object = std::dynamic_pointer_cast<RZSearchRequestIDObject>(n.object);
    if (!object || !m_searchRequest || object->searchRequestID() != m_searchRequest->searchRequestID())
        return;
    QMetaObject::invokeMethod(this, [this] { udpateUnreadCountTextField(); }, Qt::QueuedConnection);
}

QString RZSearchRequestCellView::searchRequestTitle() const
{
    return m_searchRequest ? m_searchRequest->title() : QString();
}

void RZSearchRequestCellView::setSearchRequestTitle(const QString& title)
{
    if (!m_searchRequest)
        return;
    m_searchRequest->setTitle(title);
    m_text = title;
    emit changed();
    qv::NotificationCenter::defaultCenter().postNotificationName(
        kRZCSearchNeedsSaveNotification, nullptr,
        {{QStringLiteral("searchreq"), qv::objectVariant(m_searchRequest)}});
}

bool RZSearchRequestCellView::textShouldEndEditing(const QString& text) const
{
    return !text.isEmpty();
}

void RZSearchRequestCellView::updateIconToSelectionState(bool selected)
{
    const QString name = selected ? kSearchIcon + kSelectedSuffix : kSearchIcon;
    if (name == m_iconName)
        return;
    m_iconName = name;
    emit changed();
}

// --- RZFavoriteStageCellView ---

RZFavoriteStageCellView::RZFavoriteStageCellView(QObject* parent) : QObject(parent), m_iconName(kFavoriteIcon)
{
    auto& center = qv::NotificationCenter::defaultCenter();
    center.addObserver(this, kRZCFavoritesManagerFavoritesDidChange, nullptr,
                       [this](const qv::Notification&) { favoritesDidUpdate(); });
    center.addObserver(this, kRZCFavoritesManagerFavoriteDidChangeStage, nullptr,
                       [this](const qv::Notification&) { favoritesDidUpdate(); });
}

RZFavoriteStageCellView::~RZFavoriteStageCellView()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

void RZFavoriteStageCellView::setCount(qint64 count)
{
    if (count == m_count)
        return;
    m_count = count;
    m_countHidden = count <= 0;
    emit changed();
}

void RZFavoriteStageCellView::favoritesDidUpdate()
{
    if (m_favoritesManager)
        setCount(m_favoritesManager->unsortedFavoritesWithStage(m_stage).size());
}

void RZFavoriteStageCellView::updateIconToSelectionState(bool selected)
{
    const QString name = selected ? kFavoriteIcon + kSelectedSuffix : kFavoriteIcon;
    if (name == m_iconName)
        return;
    m_iconName = name;
    emit changed();
}

// --- RZCountTextFieldCell ---

QRectF RZCountTextFieldCell::badgeRect(const QRectF& frame, const QSizeF& textSize)
{
    const qreal width = std::max<qreal>(20, textSize.width() + 12);
    const qreal height = textSize.height();
    const QRectF badge(frame.x() + (frame.width() - width) * 0.5, frame.y() + (frame.height() - height) * 0.5,
                       width, height);
    return badge.adjusted(-1, 0, 1, 0);
}

QColor RZCountTextFieldCell::textColor()
{
    return RZNamedColor(QStringLiteral("outlineCountTextColor"));
}

QColor RZCountTextFieldCell::badgeColor()
{
    return RZNamedColor(QStringLiteral("outlineCountBackgroundColor"));
}

void RZCountTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame, const QString& text,
                                         const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text), metrics.height());
    const QRectF badge = badgeRect(frame, textSize);
    const float radius = float(badge.height() / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(badge, radius, radius);
    painter.fillPath(path, badgeColor());
    painter.setFont(font);
    painter.setPen(textColor());
    painter.drawText(badge, Qt::AlignCenter, text);
    painter.restore();
}
