/*
 * Gives an input and an output stream that share one TCP socket. getStreamsToHostNamed makes the
 * shared connection and both ends, and open and close count the open ends to decide when the
 * socket connects and disconnects. The connection lives as long as either stream holds it.
 */
#include "MVSocketStream.h"

#include <platform/Assert.h>

#include <QTcpSocket>

struct MVSocketStream::Connection
{
    QString hostName;
    quint16 port = 0;
    QTcpSocket socket;
    // Number of ends now open, from 0 to 2.
    int openEnds = 0;
};

MVSocketStream::MVSocketStream(std::shared_ptr<Connection> connection, Direction direction)
    : m_connection(std::move(connection)), m_direction(direction)
{
}

MVSocketStream::~MVSocketStream()
{
    close();
}

QString MVSocketStream::hostName() const
{
    return m_connection->hostName;
}

quint16 MVSocketStream::port() const
{
    return m_connection->port;
}

QTcpSocket& MVSocketStream::socket() const
{
    return m_connection->socket;
}

void MVSocketStream::open()
{
    // Each end counts once however often it is opened; close has the matching guard, which also
    // lets the destructor call it on a closed end.
    if (m_open)
        return;
    m_open = true;
    Connection& c = *m_connection;
    if (c.openEnds++ == 0 && c.socket.state() == QAbstractSocket::UnconnectedState)
        c.socket.connectToHost(c.hostName, c.port);
}

void MVSocketStream::close()
{
    if (!m_open)
        return;
    m_open = false;
    Connection& c = *m_connection;
    // With both ends open, the first close takes the count from 2 to 1 and leaves the socket
    // alone; the second reaches 0 and disconnects.
    if (--c.openEnds == 0)
        c.socket.disconnectFromHost();
}

void getStreamsToHostNamed(const QString& hostName, qint64 port, MVSocketStreamPtr* inputStream,
                           MVSocketStreamPtr* outputStream)
{
    QV_ASSERT_PARAM(!hostName.isNull(), "nil != hostName");
    QV_ASSERT_PARAM(inputStream != nullptr, "NULL != inputStreamPtr");
    QV_ASSERT_PARAM(outputStream != nullptr, "NULL != outputStreamPtr");
    // Checked before the cast to 16 bits, which would turn 65616 into 80.
    QV_ASSERT_PARAM((port > 0) && (port < 65536), "(port > 0) && (port < 65536)");
    auto connection = std::make_shared<MVSocketStream::Connection>();
    connection->hostName = hostName;
    connection->port = quint16(port);
    inputStream->reset(new MVSocketStream(connection, MVSocketStream::Direction::Input));
    outputStream->reset(new MVSocketStream(connection, MVSocketStream::Direction::Output));
}
