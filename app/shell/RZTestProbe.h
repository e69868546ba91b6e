#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

// A window into the running program for the end-to-end test, on
// only when QV_TEST_PROBE names a socket path: a local socket only its owner
// may open. Each connection sends one JSON line and gets one back:
//   {"cmd":"tree"}  every top-level widget with its children: object name,
//                   class, visibility, texts, screen geometry, for item
//                   views their rows (display texts and counts), and the
//                   actions (name, text, shortcut; in a shown menu or the
//                   menu bar also where their item is), and the host, port
//                   and status of the launch's reachability watcher;
//   {"cmd":"grab", "window":"<object name>"}  that window (the active one
//                   when empty) as PNG in Base64; with "format":"ppm" as
//                   binary PPM (raw RGB) in Base64 instead.
//   {"cmd":"fireRefreshCycle"}  the pending refresh timer fires now, as it
//                   would when its time comes (the road needs not wait 180 s);
//   {"cmd":"checkReachability"}  the reachability watcher checks its host
//                   now, as its poll does.
// Besides hurrying those two timers nothing can be changed through it, and
// no token or password is shown (password fields and token-like texts are
// left out).
class RZTestProbe : public QObject
{
    Q_OBJECT
public:
    // Starts the probe when the variable is set; null otherwise.
    static RZTestProbe* startFromEnvironment(QObject* parent);
    explicit RZTestProbe(QObject* parent = nullptr);
    bool listen(const QString& path);

    // The answer to one request line (public for the probe's own tests).
    static QJsonObject answer(const QByteArray& requestLine);
    static QJsonObject describe(QWidget* widget);
    // Whether a text would be left out (a token-like run of characters).
    static bool looksSecret(const QString& text);

private:
    QLocalServer* m_server = nullptr;
};
