#pragma once

#include <functional>

class QWebEngineProfile;

// The web profiles the windows of this module make of their own (the sign-in
// and promotion windows keep nothing and share nothing with the default
// profile) are handed to the guard before any page loads. Without a guard
// installed, a loopback-only session's profiles (the demo's) let pages reach
// 127.0.0.1 only, and other sessions' are left as they are. Main thread.
using RZWebProfileGuard = std::function<void(QWebEngineProfile*)>;

// Installs the guard (tests); answers the one it replaces.
RZWebProfileGuard RZSetWebProfileGuard(RZWebProfileGuard guard);
void RZGuardWebProfile(QWebEngineProfile* profile);
