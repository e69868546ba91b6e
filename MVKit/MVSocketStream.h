#pragma once

#include "MVDataExtensions.h"

#include <QString>
#include <memory>

class QTcpSocket;

// One direction of a TCP connection to a host and port. Streams are made
// unopened, in pairs (getStreamsToHostNamed) that share one socket: the
// first end opened starts connecting it, and it is disconnected when the
// last open end closes or goes. The socket belongs to the thread that made
// the pair.
class MVSocketStream
{
public:
    enum class Direction
    {
        Input,
        Output
    };

    ~MVSocketStream();
    MVSocketStream(const MVSocketStream&) = delete;
    MVSocketStream& operator=(const MVSocketStream&) = delete;

    Direction direction() const { return m_direction; }
    QString hostName() const;
    quint16 port() const;
    bool isOpen() const { return m_open; }
    // Nothing when already open.
    void open();
    void close();
    // The pair's socket: bytes are read from it through the input end and
    // written to it through the output end.
    QTcpSocket& socket() const;

private:
    friend void getStreamsToHostNamed(const QString&, qint64, MVSocketStreamPtr*, MVSocketStreamPtr*);
    struct Connection;
    MVSocketStream(std::shared_ptr<Connection> connection, Direction direction);

    std::shared_ptr<Connection> m_connection;
    Direction m_direction;
    bool m_open = false;
};
