#pragma once

#include <platform/Error.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The messages between the updater and quorvane-installer-service. One
// connection carries one request and its reply: a frame of a 4-byte
// big-endian length and that many bytes of a JSON object (at most 64 KiB).
// A request names its selector and carries only texts, lists of texts, a
// process ID and Booleans; a reply carries a Boolean and an error, a 32-bit
// status, or nothing.
namespace MVUpdaterSandboxServiceProtocol {

inline const QString kServiceName = QStringLiteral("com.tessarine.mvupdater-sandbox-service");

// 1: source, destination -> result, error
inline const QString kCopy = QStringLiteral("copyPathWithAuthentication:toPath:withReply:");
// 2: source, destination -> result, error
inline const QString kMove = QStringLiteral("movePathWithAuthentication:toPath:withReply:");
// 3: path -> nothing
inline const QString kReleaseFromQuarantine = QStringLiteral("releaseItemAtPathFromQuarantine:withReply:");
// 4: launchPath, arguments, wait -> status
inline const QString kLaunchTask =
    QStringLiteral("launchTaskWithLaunchPath:arguments:waitUntilExit:withReply:");
// 5: processID, path, temporaryFolder -> nothing
inline const QString kWaitForApplication =
    QStringLiteral("waitForApplicationWithProcessIDToQuit:relaunchFromPath:temporaryFolder:withReply:");

inline const QString kSelector = QStringLiteral("selector");
inline const QString kSource = QStringLiteral("source");
inline const QString kDestination = QStringLiteral("destination");
inline const QString kPath = QStringLiteral("path");
inline const QString kLaunchPath = QStringLiteral("launchPath");
inline const QString kArguments = QStringLiteral("arguments");
inline const QString kWait = QStringLiteral("wait");
inline const QString kProcessID = QStringLiteral("processID");
inline const QString kTemporaryFolder = QStringLiteral("temporaryFolder");
inline const QString kResult = QStringLiteral("result");
inline const QString kError = QStringLiteral("error");
inline const QString kStatus = QStringLiteral("status");

inline constexpr qint64 kMaxFrameSize = 64 * 1024;

QJsonValue errorToJson(const qv::Error& error);
qv::Error errorFromJson(const QJsonValue& value);

} // namespace MVUpdaterSandboxServiceProtocol

// The socket both sides meet at, and the framing.
namespace MVInstallerChannel {

// $XDG_RUNTIME_DIR/Quorvane (else a private folder in the temporary folder).
QString socketFolder();
QString socketPath(); // <folder>/installer.sock
QString lockPath();   // <folder>/installer.lock, holding the service's process ID
// Creates the folder with mode 0700, or checks that it is ours, a real
// folder (no link) and of mode 0700 exactly.
bool ensurePrivateFolder(QString* error);

enum class ReadResult
{
    Ok,
    Closed,
    TooLarge,
    Malformed,
    TimedOut
};
// A deadline in milliseconds for the whole frame; -1: none.
ReadResult readMessage(int fd, int timeoutMs, QJsonObject* message);
bool writeMessage(int fd, const QJsonObject& message, int timeoutMs);

} // namespace MVInstallerChannel
