#pragma once

#include <QStringList>
#include <functional>

// Checks the preferences' excluded seller IDs against the marketplace and
// drops the IDs it refuses. Only a refusal drops an ID: one whose check got
// no answer stays. Class operations only; main thread.
class RZCEbayUserIDValidator
{
public:
    RZCEbayUserIDValidator() = delete;

    // Checks the list as it is now; at completion removes the refused IDs
    // from the list as it is then (so an ID added meanwhile stays), stores
    // it, logs the change and posts kRZCCloudPreferencesChangedLocallyNotification
    // (without object). Nothing when no ID was refused.
    static void validateGloballyExcludedUserIDs();
    // For a non-empty list, the operation manager's GetUserProfile check;
    // the block gets the IDs kept, in order, on the main thread. An empty
    // list starts nothing and never calls the block.
    static void validateUserIDs(const QStringList& userIDs, std::function<void(const QStringList&)> completionBlock);
};
