/*
 * Has the excluded user IDs checked through the operation manager and takes those not confirmed
 * out of the stored list. The work is in two halves: the call sends the list as it stands, and the
 * completion block later reads the preferences afresh, edits that list and announces the change.
 */
#include "RZCEbayUserIDValidator.h"

#include "RZCSynchronizer.h"

#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCPreferencesManager.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>

#include <QSet>

namespace {

// Falls back to the shared manager when there is no app delegate or it has no preferences manager.
std::shared_ptr<RZCPreferencesManager> preferences()
{
    if (const RZCAppDelegatePtr delegate = RZCAppDelegate())
        if (auto prefs = delegate->preferencesManager())
            return prefs;
    return RZCPreferencesManager::sharedInstance();
}

} // namespace

void RZCEbayUserIDValidator::validateUserIDs(const QStringList& userIDs,
                                             std::function<void(const QStringList&)> completionBlock)
{
    if (userIDs.isEmpty())
        return;
    RZCOperationManager::sharedRZCOperationManager()->addGetUserProfileForUserIDs(userIDs, std::move(completionBlock));
}

void RZCEbayUserIDValidator::validateGloballyExcludedUserIDs()
{
    QV_ASSERT_MAIN_THREAD();
    const QStringList checked = preferences()->excludedUserIDs();
    // The block holds its own copy of the sent list, as it runs after this call has returned.
    // Example: A, B, C sent and A, C confirmed makes B refused; if the list is A, B, D by then, A,
    // D is stored.
    validateUserIDs(checked, [checked](const QStringList& confirmed) {
        const auto prefs = preferences();
        const QSet<QString> kept(confirmed.cbegin(), confirmed.cend());
        QSet<QString> refused;
        for (const QString& id : checked)
            if (!kept.contains(id))
                refused.insert(id);
        if (refused.isEmpty())
            return;
        // The list may have changed while the check ran: only the refused
        // IDs leave it.
        const QStringList current = prefs->excludedUserIDs();
        QStringList replacement;
        for (const QString& id : current)
            if (!refused.contains(id))
                replacement.append(id);
        // Equal when the refused IDs have already left the list, so nothing is stored or posted.
        if (replacement == current)
            return;
        MVLog("Will replace excluded userids %@ with %@", current, replacement);
        prefs->setExcludedUserIDs(replacement);
        // The preferences manager is no notification object here: posted without one.
        qv::NotificationCenter::defaultCenter().postNotificationName(kRZCCloudPreferencesChangedLocallyNotification);
    });
}
