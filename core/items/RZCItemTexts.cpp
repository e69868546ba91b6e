/*
 * Picks the availability text by quantity and user setting, and looks the two managers up through
 * the app delegate on each call, keeping no state of its own.
 */
#include "RZCItemTexts.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <core/operations/RZCAppDelegate.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/UserDefaults.h>

namespace RZCItemTexts {

QString itemsAvailable(qint64 quantityLeft)
{
    if (quantityLeft > 10 && !qv::UserDefaults::standard().boolForKey(QStringLiteral("showExactQuantity")))
        return mvFormat(MVLocalizedString(QStringLiteral("More than %ld available")), qint64(10));
    // Also reached for 0 and negative quantities, which are printed as they are.
    return mvFormat(MVLocalizedString(QStringLiteral("%ld available")), quantityLeft);
}

std::shared_ptr<RZCAccountManagerProtocol> accountManager()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    return delegate ? delegate->accountManager() : nullptr;
}

std::shared_ptr<RZCPreferencesManager> preferences()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    // A delegate without a preferences manager falls through to the shared instance too.
    if (delegate)
        if (auto prefs = delegate->preferencesManager())
            return prefs;
    return RZCPreferencesManager::sharedInstance();
}

} // namespace RZCItemTexts
