// Preferences, official time and device count of the cloud client. Start-up
// and the poll call them; they queue nothing yet.
#include "RZCSynchronizer.h"

MVNSOperationPtr RZCSynchronizer::retrieveUserPrefs()
{
    return nullptr;
}

MVNSOperationPtr RZCSynchronizer::transferUserPrefs()
{
    return nullptr;
}

void RZCSynchronizer::handleTransferUserPrefsNotification(const qv::Notification&)
{
    transferUserPrefs();
}

void RZCSynchronizer::getOfficialTime() {}

MVNSOperationPtr RZCSynchronizer::getRegisteredDeviceCount()
{
    return nullptr;
}
