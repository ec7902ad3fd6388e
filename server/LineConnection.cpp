// SPDX-License-Identifier: GPL-2.0-or-later
// LineConnection: reading, framing, capped writing and logging of one server-side connection.
#include "LineConnection.h"

#include "ProtocolText.h"

#include <algorithm>
#include <cstdio>

void logTraffic(const QString& tag, char direction, std::string_view traffic)
{
    // Passwords, tickets and cookies never reach the log.
    const std::string bytes = standin::redactForLog(traffic);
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
    : QObject(parent), m_socket(socket), m_tag(std::move(tag)), m_log(log),
      m_reader([this](const framing::Words& words) {
          const framing::Payload payload = payloadLength(words);
          if (m_log)
              logTraffic(m_tag, '<', words.line());
          return payload;
      })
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
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, &LineConnection::abort);
    connect(m_socket, &QTcpSocket::readyRead, this, &LineConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &LineConnection::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &LineConnection::onDisconnected, Qt::QueuedConnection);
    // A client that waited to be accepted may have sent already; that raises no new readyRead.
    waitForInput();
}

LineConnection::~LineConnection() = default;

void LineConnection::setSilent(bool on)
{
    m_silent = on;
    if (on)
        m_loginTimer.stop();
    else
        scheduleInput();
}

void LineConnection::sendRaw(std::string_view bytes)
{
    if (m_silent || m_closing || m_gone || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_socket->bytesToWrite() + qint64(bytes.size()) > m_outputCap) {
        if (m_log)
            logTraffic(m_tag, '!', "unsent output over the cap, dropping the connection");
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
    m_closeTimer.start(5000);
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
    // A silent connection leaves input in the socket, where TCP holds the sender back.
    if (m_closing || m_silent)
        return;
    while (m_reader.buffered() < MaxUnhandledInput) {
        // No more than is there: read() sets aside room for all it is asked for.
        const qint64 room = qint64(MaxUnhandledInput - m_reader.buffered());
        const QByteArray chunk = m_socket->read(std::min(room, m_socket->bytesAvailable()));
        if (chunk.isEmpty())
            break;
        m_reader.append(std::string_view(chunk.constData(), std::size_t(chunk.size())));
    }
    processInput();
}

void LineConnection::scheduleInput()
{
    if (m_inputScheduled)
        return;
    m_inputScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_inputScheduled = false;
            onReadyRead();
        },
        Qt::QueuedConnection);
}

void LineConnection::waitForInput()
{
    // Bytes left in the socket by a paused read raise no new readyRead: fetch them next turn.
    if (m_socket->bytesAvailable() > 0)
        scheduleInput();
}

void LineConnection::processInput()
{
    framing::LineReader::Frame frame;
    for (int handled = 0; !m_closing && !m_silent; ++handled) {
        if (handled >= LinesPerTurn) {
            scheduleInput();
            return;
        }
        switch (m_reader.next(frame)) {
        case framing::LineReader::Status::TooLong:
            if (m_log)
                logTraffic(m_tag, '!', "line too long, closing");
            abort();
            return;
        case framing::LineReader::Status::Incomplete:
            waitForInput(); // a line, or the rest of a payload
            return;
        case framing::LineReader::Status::BadLength:
            if (m_log)
                logTraffic(m_tag, '!', "bad payload length, closing");
            close();
            return;
        case framing::LineReader::Status::Command:
            if (m_log && frame.hasPayload)
                logTraffic(m_tag, '<', frame.payload);
            handleCommand(frame.words, frame.payload);
            break;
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
