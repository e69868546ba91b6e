#pragma once

#include "RZCPreferencesManager.h"

// The process's one preferences object, without waiting for the main
// thread: the application's subclass once it exists, else a core
// preferences object made now (so that a later RZCPreferencesManager::
// sharedInstance() still answers one). Safe on any thread.
inline MVEbayPreferencesManagerPtr RZCSharedPreferences()
{
    if (RZCPreferencesManagerPtr core = RZCPreferencesManager::sharedInstance())
        return core;
    return MVEbayPreferencesManager::sharedInstance();
}
