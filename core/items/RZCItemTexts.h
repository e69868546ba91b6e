#pragma once

#include <QString>
#include <memory>

class RZCAccountManagerProtocol;
class RZCPreferencesManager;

// What the item and its parts share of their texts and services.
namespace RZCItemTexts {

// "More than %ld available" with 10 from 11 left while the setting
// "showExactQuantity" is off (absent: off); else "%ld available".
QString itemsAvailable(qint64 quantityLeft);

// The provider's managers; null without a provider (the preferences then
// fall back to the shared instance).
std::shared_ptr<RZCAccountManagerProtocol> accountManager();
std::shared_ptr<RZCPreferencesManager> preferences();

} // namespace RZCItemTexts
