// quorvane-fake-notifications SOCKET -- PROGRAM [ARGS...]: the desktop's
// notification server for the road test. Owns org.freedesktop.Notifications
// on the session bus, starts the program as its child and ends with it (with
// its exit status). On the local socket it answers one JSON line per
// connection: {"cmd":"notices"} gives every notice so far, {"cmd":"click",
// "id":N} clicks one (its "default" action).
#include <testing/FakeNotificationServer.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <cstdio>

namespace {

// Runs a program under a fake notification server and lets another process read and click its
// notices through a local socket. main takes the bus name first, opens the socket next and starts
// the program last, so both are in place before the program can send a notice. From then on the
// event loop serves the socket through answer and watches the child, whose end stops the loop and
// gives the exit status.
QJsonObject answer(qv::test::FakeNotificationServer& server, const QJsonObject& request)
{
    const QString cmd = request.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String("notices")) {
        QJsonArray notices;
        for (const auto& n : server.notices())
            notices.append(QJsonObject{{QStringLiteral("id"), qint64(n.id)},
                                       {QStringLiteral("appName"), n.appName},
                                       {QStringLiteral("summary"), n.summary},
                                       {QStringLiteral("body"), n.body},
                                       {QStringLiteral("actions"), QJsonArray::fromStringList(n.actions)}});
        return {{QStringLiteral("notices"), notices}};
    }
    if (cmd == QLatin1String("click")) {
        // An id that is missing or not a number reads as 0, and the reply is the same whichever id
        // was asked for.
        server.click(uint(request.value(QStringLiteral("id")).toInteger()));
        return {{QStringLiteral("clicked"), true}};
    }
    return {{QStringLiteral("error"), QStringLiteral("unknown command")}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype dashes = args.indexOf(QStringLiteral("--"));
    // The program's own name is argument 0, so the dashes must be at 2 and the program at 3, which
    // makes four the least. Later "--" arguments go on to the program.
    if (args.size() < 4 || dashes != 2) {
        std::fprintf(stderr, "usage: quorvane-fake-notifications SOCKET -- PROGRAM [ARGS...]\n");
        return 2;
    }
    qv::test::FakeNotificationServer server;
    if (!server.start()) {
        std::fprintf(stderr, "quorvane-fake-notifications: the session bus refused the name\n");
        return 1;
    }
    QLocalServer control;
    // A run that was killed can leave its socket file behind, and listen would then fail with the
    // address in use.
    QLocalServer::removeServer(args.at(1));
    if (!control.listen(args.at(1))) {
        std::fprintf(stderr, "quorvane-fake-notifications: %s\n", qPrintable(control.errorString()));
        return 1;
    }
    QObject::connect(&control, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* socket = control.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [&server, socket] {
                // Part of a line stays in the buffer, unread, until a later readyRead completes
                // it.
                if (!socket->canReadLine())
                    return;
                const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                socket->write(QJsonDocument(answer(server, request)).toJson(QJsonDocument::Compact) + '\n');
                // This closes only after the reply has been written out.
                socket->disconnectFromServer();
            });
        }
    });

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setInputChannelMode(QProcess::ForwardedInputChannel);
    QObject::connect(&program, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
        // A crashed child has no exit code of its own, so it is reported as 137, as a shell does
        // for a process ended by signal 9.
        app.exit(status == QProcess::NormalExit ? code : 128 + 9);
    });
    QObject::connect(&program, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
        // A program that never started sends no finished signal, so without this the loop would
        // run on for ever.
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "quorvane-fake-notifications: %s\n", qPrintable(program.errorString()));
            app.exit(127);
        }
    });
    program.start(args.at(3), args.mid(4));
    return app.exec();
}
