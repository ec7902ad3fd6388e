// LineConnection: reading, framing, capped writing and logging of one server-side connection.
#include "LineConnection.h"

#include <cstdio>

void logTraffic(const QString& tag, char direction, std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size() + 16);
    for (unsigned char c : bytes) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        } else {
            text.push_back(char(c));
        }
    }
    std::fprintf(stderr, "%s %c %s\n", tag.toLatin1().constData(), direction, text.c_str());
}

LineConnection::LineConnection(QTcpSocket* socket, QString tag, bool log, QObject* parent)
    : QObject(parent), m_socket(socket), m_tag(std::move(tag)), m_log(log)
{
    m_socket->setParent(this);
    m_peerAddress = m_socket->peerAddress();
    m_peerPort = m_socket->peerPort();
    // Bounds what the system hands us per read; the line buffer caps the rest.
    m_socket->setReadBufferSize(256 * 1024);
    m_loginTimer.setSingleShot(true);
    connect(&m_loginTimer, &QTimer::timeout, this, [this] {
        if (m_log)
            logTraffic(m_tag, '!', "login timeout");
        abort();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &LineConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &LineConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &LineConnection::onDisconnected, Qt::QueuedConnection);
}

LineConnection::~LineConnection() = default;

void LineConnection::sendRaw(std::string_view bytes)
{
    if (m_closing || m_gone || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_socket->bytesToWrite() > MaxPendingOutput) {
        if (m_log)
            logTraffic(m_tag, '!', "output backlog too large, dropping the connection");
        // Not now: the caller may be walking a list this connection's departure changes.
        m_closing = true;
        QMetaObject::invokeMethod(this, &LineConnection::abort, Qt::QueuedConnection);
        return;
    }
    m_socket->write(bytes.data(), qint64(bytes.size()));
}

void LineConnection::sendLine(std::string_view line)
{
    if (m_log)
        logTraffic(m_tag, '>', line);
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line);
    bytes.append("\r\n");
    sendRaw(bytes);
}

void LineConnection::sendPayload(std::string_view header, std::string_view payload)
{
    if (m_log) {
        logTraffic(m_tag, '>', header);
        logTraffic(m_tag, '>', payload);
    }
    std::string bytes;
    bytes.reserve(header.size() + payload.size() + 2);
    bytes.append(header);
    bytes.append("\r\n");
    bytes.append(payload);
    sendRaw(bytes);
}

void LineConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_loginTimer.stop();
    // Give queued output a moment to leave, then drop the connection whatever the peer does.
    // The disconnect itself waits for the next turn of the event loop, so that the departure
    // never happens inside the caller's own walk over sessions.
    QTimer::singleShot(5000, this, [this] { abort(); });
    QMetaObject::invokeMethod(m_socket, &QAbstractSocket::disconnectFromHost, Qt::QueuedConnection);
}

void LineConnection::abort()
{
    if (m_gone)
        return;
    m_closing = true;
    m_loginTimer.stop();
    m_socket->abort();
    onDisconnected();
}

void LineConnection::startLoginTimer(int ms)
{
    m_loginTimer.start(ms);
}

void LineConnection::stopLoginTimer()
{
    m_loginTimer.stop();
}

void LineConnection::onReadyRead()
{
    while (!m_closing) {
        const QByteArray chunk = m_socket->read(64 * 1024);
        if (chunk.isEmpty())
            break;
        m_buffer.append(std::string_view(chunk.constData(), std::size_t(chunk.size())));
        while (!m_closing) {
            std::string_view view;
            std::size_t lineEnd = 0;
            const auto status = m_buffer.peekLine(view, lineEnd);
            if (status == framing::LineBuffer::Status::TooLong) {
                if (m_log)
                    logTraffic(m_tag, '!', "line too long, closing");
                abort();
                return;
            }
            if (status == framing::LineBuffer::Status::Incomplete)
                break;
            bool bad = false;
            const auto length = payloadLength(view, bad);
            if (bad) {
                if (m_log) {
                    logTraffic(m_tag, '<', view);
                    logTraffic(m_tag, '!', "bad payload length, closing");
                }
                close();
                return;
            }
            std::string line(view);
            std::string payload;
            if (length) {
                if (m_buffer.size() < lineEnd + *length)
                    break; // wait for the rest of the payload
                payload.assign(m_buffer.view().substr(lineEnd, *length));
                m_buffer.consume(lineEnd + *length);
            } else {
                m_buffer.consume(lineEnd);
            }
            if (m_log) {
                logTraffic(m_tag, '<', line);
                if (length)
                    logTraffic(m_tag, '<', payload);
            }
            handleCommand(line, payload);
        }
    }
}

void LineConnection::onDisconnected()
{
    if (m_gone)
        return;
    m_gone = true;
    m_closing = true;
    m_loginTimer.stop();
    if (m_log)
        logTraffic(m_tag, '!', "disconnected");
    handleDisconnect();
    emit closed(this);
    deleteLater();
}
