#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qv {

class OperationQueue;
class UserDefaults;

// Secrets that earlier versions kept in the settings file (a private key, a
// request-signing key) live in the keychain: one item per setting, service
// SecretSettings::Service, account the setting's name. They are read once,
// in an operation of the caller's queue, when the program starts (load), and
// then held in memory. A value still in the settings file is moved: stored in the
// keychain, then removed from the file, so the file is read for it once.
// Safe on any thread.
namespace SecretSettings {

inline const QString Service = QStringLiteral("Quorvane Settings");
// Posted (no object) on the loading thread when a load has ended.
inline const QString DidLoadNotification = QStringLiteral("QVSecretSettingsDidLoad");

// Starts reading (and moving) the keys in an operation on queue; returns at
// once. defaults must outlive the load. A second load waits for the first to
// end before it starts. An operation the queue drops unrun (cancelled) ends
// the load with no values, so nothing waits for it forever.
void load(const QStringList& keys, UserDefaults& defaults, OperationQueue& queue);
// The key's value: empty when the keychain holds none (or has no service)
// or the key was never loaded. Waits while a load is under way; never calls
// the keychain itself.
QByteArray value(const QString& key);
// A load is under way (value() would wait for it: a keychain behind its
// unlock prompt takes as long as the user does).
bool isLoading();
// Stores the value in the keychain (and memory); the settings file's copy
// goes. Off the main thread: the keychain may prompt. False on failure.
bool setValue(const QString& key, const QByteArray& data, UserDefaults& defaults);
// Forgets what is in memory (tests, after changing the home or keychain).
void reset();

} // namespace SecretSettings

} // namespace qv
