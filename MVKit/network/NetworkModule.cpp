// Qt Network's parts of the program, in a module of their own
// (lib/quorvane/quorvane-network.so): the system's network monitor for the
// reachability handles, and the local socket of the end-to-end test's probe.
// Qt Network and the libraries under it (Kerberos, libproxy) then load when
// one is first used, not before every start.
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkInformation>
#include <QObject>

#include <functional>

// Calls changed (told whether the machine is now disconnected) on context's
// thread at each change of the machine's connectivity that Qt's network
// monitor reports, until context goes. False when the system has no monitor.
extern "C" Q_DECL_EXPORT bool
quorvaneFollowNetworkChanges(QObject* context, const std::function<void(bool disconnected)>* changed)
{
    static const bool loaded =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return false;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, context,
                     [changed = *changed](QNetworkInformation::Reachability reachability) {
                         changed(reachability == QNetworkInformation::Reachability::Disconnected);
                     });
    return true;
}

// A local socket at path that only its owner may open, owned by parent: each
// connection sends one line (at most 64 KiB) and gets answer(line) back, then
// the connection closes. False when it cannot listen there.
extern "C" Q_DECL_EXPORT bool
quorvaneServeLocalLines(QObject* parent, const QString* path,
                        const std::function<QByteArray(const QByteArray& line)>* answer)
{
    auto* server = new QLocalServer(parent);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(*path);
    if (!server->listen(*path)) {
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, answer = *answer] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, answer] {
                if (!socket->canReadLine())
                    return;
                socket->write(answer(socket->readLine(1 << 16)));
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}
