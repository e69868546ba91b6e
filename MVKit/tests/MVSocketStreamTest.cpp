/*
 * Drives MVSocketStream pairs against a real QTcpServer on the loopback interface and checks the
 * argument assertions of getStreamsToHostNamed. The first test takes one pair through creation,
 * opening, an exchange in both directions and closing; the order matters, since each stage starts
 * from the connection state the one before left. The second runs a table of bad arguments and
 * compares the text of the exception each one raises.
 */
#include <MVKit/MVDataExtensions.h>
#include <MVKit/MVSocketStream.h>

#include <platform/Assert.h>

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

TEST(MVSocketStream, APairConnectsToALoopbackListener)
{
    QTcpServer server;
    // No port is given, so the system picks a free one; serverPort() is valid only after this
    // call.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    MVSocketStreamPtr in, out;
    getStreamsToHostNamed(QStringLiteral("127.0.0.1"), server.serverPort(), &in, &out);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(in->direction(), MVSocketStream::Direction::Input);
    EXPECT_EQ(out->direction(), MVSocketStream::Direction::Output);
    EXPECT_EQ(out->hostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(out->port(), server.serverPort());
    // Unopened: nothing reaches the listener yet.
    EXPECT_FALSE(in->isOpen());
    EXPECT_FALSE(out->isOpen());
    EXPECT_EQ(in->socket().state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(server.waitForNewConnection(50));
    EXPECT_FALSE(server.hasPendingConnections());

    in->open();
    out->open();
    ASSERT_TRUE(out->socket().waitForConnected(5000)) << out->socket().errorString().toStdString();
    // A connection that is already queued has to be looked for first, because waiting for a new
    // one would then run into the timeout.
    ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(5000));
    // The server is the parent of this socket. The pointer is declared after the server, so the
    // socket is deleted first and not a second time by its parent.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    ASSERT_TRUE(peer);
    // One connection for the pair.
    EXPECT_FALSE(server.waitForNewConnection(50));

    out->socket().write("ping");
    ASSERT_TRUE(out->socket().waitForBytesWritten(5000));
    QByteArray got;
    // TCP may deliver the four bytes in pieces, so reading goes on until they are complete or a
    // wait fails.
    while (got.size() < 4 && peer->waitForReadyRead(5000))
        got += peer->readAll();
    EXPECT_EQ(got, "ping");

    peer->write("pong");
    ASSERT_TRUE(peer->waitForBytesWritten(5000));
    got.clear();
    // The answer arrives at the input stream although the request left through the output stream,
    // which works only because both share one connection.
    while (got.size() < 4 && in->socket().waitForReadyRead(5000))
        got += in->socket().readAll();
    EXPECT_EQ(got, "pong");

    // The connection stays while one end is open and goes with the last.
    in->close();
    EXPECT_EQ(out->socket().state(), QAbstractSocket::ConnectedState);
    out->close();
    // waitForDisconnected returns false on a socket that is already unconnected, hence the look at
    // the state first.
    EXPECT_TRUE(peer->state() == QAbstractSocket::UnconnectedState || peer->waitForDisconnected(5000));
}

TEST(MVSocketStream, PreconditionsRaiseTheirConditions)
{
    MVSocketStreamPtr in, out;
    struct Row
    {
        const char* condition;
        std::function<void()> call;
    };
    // Each row breaks one condition and keeps the other arguments valid, so the text tells which
    // check fired. 0 and 65536 lie just outside the accepted range of 1 to 65535.
    const Row rows[] = {
        {"nil != hostName", [&] { getStreamsToHostNamed(QString(), 80, &in, &out); }},
        {"NULL != inputStreamPtr",
         [&] { getStreamsToHostNamed(QStringLiteral("localhost"), 80, nullptr, &out); }},
        {"NULL != outputStreamPtr",
         [&] { getStreamsToHostNamed(QStringLiteral("localhost"), 80, &in, nullptr); }},
        {"(port > 0) && (port < 65536)",
         [&] { getStreamsToHostNamed(QStringLiteral("localhost"), 0, &in, &out); }},
        {"(port > 0) && (port < 65536)",
         [&] { getStreamsToHostNamed(QStringLiteral("localhost"), 65536, &in, &out); }},
        {"(port > 0) && (port < 65536)",
         [&] { getStreamsToHostNamed(QStringLiteral("localhost"), -1, &in, &out); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        try {
            row.call();
            ADD_FAILURE() << "no assertion";
        } catch (const qv::AssertionFailure& e) {
            EXPECT_EQ(e.text(),
                      QStringLiteral("Invalid parameter not satisfying: ") + QLatin1String(row.condition));
        }
        // A call that throws must not have stored a stream in either result.
        EXPECT_FALSE(in);
        EXPECT_FALSE(out);
    }
    // The ends of the range are ports.
    getStreamsToHostNamed(QStringLiteral("localhost"), 65535, &in, &out);
    EXPECT_EQ(in->port(), 65535);
    getStreamsToHostNamed(QString(""), 1, &in, &out);
    EXPECT_EQ(out->port(), 1);
}
