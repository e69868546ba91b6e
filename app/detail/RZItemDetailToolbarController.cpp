/*
 * Turns selections on a three-part keyword bar into a segment number and a call to a target. The
 * bar works with localised keywords and callers with the numbers 0 to 2, so a selection is
 * translated through keywordForSegment() or its reverse. Toolbar, target and action have to be set
 * before awakeFromNib(), which hooks up the bar and makes the first selection.
 */
#include "RZItemDetailToolbarController.h"

#include "RZItemDetailToolbarView.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/widgets/MVControlExtensions.h>
#include <platform/Assert.h>

RZItemDetailToolbarController::RZItemDetailToolbarController(QObject* parent) : QObject(parent) {}

void RZItemDetailToolbarController::awakeFromNib()
{
    m_arrayController = std::make_shared<MVKeywordArrayController>(toolbarButtons());
    if (m_toolbar) {
        m_toolbar->setDelegate(this);
        m_toolbar->setArrayController(m_arrayController);
    }
    // Comes after setDelegate(), so that the change the bar reports finds its way back here and on
    // to the target.
    setSelectedSegment(0);
}

QStringList RZItemDetailToolbarController::toolbarButtons() const
{
    return {keywordForSegment(0), keywordForSegment(1), keywordForSegment(2)};
}

QString RZItemDetailToolbarController::keywordForSegment(qint64 segment) const
{
    switch (segment) {
    case 0:
        return MVLocalizedString(QStringLiteral("Description"));
    case 1:
        return MVLocalizedString(QStringLiteral("Details"));
    case 2:
        return MVLocalizedString(QStringLiteral("Images"));
    default:
        qv::raiseAssertion(mvFormat("unhandled toolbar segment %ld", segment));
    }
}

qint64 RZItemDetailToolbarController::segmentForKeyword(const QString& keyword) const
{
    for (qint64 segment = 0; segment < 3; ++segment)
        if (keywordForSegment(segment) == keyword)
            return segment;
    return 0;
}

void RZItemDetailToolbarController::setSelectedSegment(qint64 segment)
{
    const QString keyword = keywordForSegment(segment);
    if (m_toolbar)
        m_toolbar->userSelectedKeyword(keyword);
    m_selectedSegment = segment;
}

void RZItemDetailToolbarController::keywordViewDidSelectKeyword(MVKeywordView*, const QString& keyword)
{
    // The number is stored before the target is called, since the target is handed this controller
    // and can read selectedSegment() from it.
    setSelectedSegment(segmentForKeyword(keyword));
    if (m_target && !m_action.isEmpty()) {
        const QMetaMethod method = mvMethodAnswering(m_target, m_action, this);
        if (method.isValid() && mvInvoke(m_target, method, this))
            return;
        MVLog("ItemDetail toolbar target %@ does not answer %@", m_target->metaObject()->className(), m_action);
        return;
    }
    MVLog("Warning: ItemDetail toolbar changed but no one was notified about it.");
}
