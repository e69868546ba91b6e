#pragma once

#include <functional>

class QWebEngineProfile;

// The web profiles the windows of this module make of their own (the sign-in
// and promotion windows keep nothing and share nothing with the default
// profile) are handed to the guard the program installed before any page
// loads; the demo's guard lets pages reach 127.0.0.1 only. No guard: nothing
// is done. Main thread.
using RZWebProfileGuard = std::function<void(QWebEngineProfile*)>;

// Installs the guard; answers the one it replaces.
RZWebProfileGuard RZSetWebProfileGuard(RZWebProfileGuard guard);
void RZGuardWebProfile(QWebEngineProfile* profile);
