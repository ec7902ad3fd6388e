// SPDX-License-Identifier: GPL-2.0-or-later
// ScriptedServer: the loopback server the network tests script.
#include "ScriptedServer.h"

#include <QTest>

ScriptedServer::ScriptedServer(QObject* parent) : QObject(parent)
{
    // Port 0 picks a free port, which port() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // A newer connection replaces the current one: the old socket is deleted later and
        // received() is cleared, so it only ever holds the latest client's bytes.
        while (QTcpSocket* next = m_server.nextPendingConnection()) {
            if (m_client)
                m_client->deleteLater();
            m_client = next;
            m_received.clear();
            connect(next, &QTcpSocket::readyRead, this,
                    [this, next] { m_received += next->readAll(); });
        }
    });
}

bool ScriptedServer::waitForClient(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_client != nullptr; }, timeoutMs);
}

bool ScriptedServer::waitForReceived(const QByteArray& text, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_received.contains(text); }, timeoutMs);
}

bool ScriptedServer::answerWhen(const QByteArray& expected, const QByteArray& reply)
{
    if (!waitForReceived(expected))
        return false;
    send(reply);
    return true;
}

QByteArray ScriptedServer::takeLines(const QByteArray& tail, int timeoutMs)
{
    // On timeout the marker text includes what did arrive, and m_received is kept.
    if (!QTest::qWaitFor([&] { return m_received.endsWith(tail); }, timeoutMs))
        return "<timeout, got: " + m_received + ">";
    QByteArray all = m_received;
    m_received.clear();
    // The last CR LF is removed before the joining. For example, "CHG 7 NLN 0\r\nPNG 8\r\n" with
    // idBase 5 gives "CHG 2 NLN 0|PNG 3".
    all.chop(2);
    return renumbered(all.replace("\r\n", "|"), idBase);
}

QByteArray renumbered(const QByteArray& lines, std::int64_t base)
{
    if (base == 0 || lines.isEmpty())
        return lines;
    QList<QByteArray> out;
    for (const QByteArray& line : lines.split('|')) {
        QList<QByteArray> words = line.split(' ');
        bool decimal = false;
        const qlonglong id = words.size() > 1 ? words[1].toLongLong(&decimal) : 0;
        // Only an unsigned decimal second word counts as an id; a signed or non-numeric second
        // word is left as it is.
        if (decimal && !words[1].startsWith('-') && !words[1].startsWith('+'))
            words[1] = QByteArray::number(id - base);
        out << words.join(' ');
    }
    return out.join('|');
}

void ScriptedServer::send(const QByteArray& bytes)
{
    // With no client, the bytes are dropped.
    if (m_client) {
        m_client->write(bytes);
        m_client->flush();
    }
}

void ScriptedServer::closeClient()
{
    if (m_client) {
        // The pointer is cleared at once, so hasClient() turns false while the bytes already
        // received stay.
        m_client->disconnectFromHost();
        m_client = nullptr;
    }
}

void ScriptedServer::stopReading()
{
    if (!m_client)
        return;
    disconnect(m_client, &QTcpSocket::readyRead, this, nullptr);
    // Small buffers make the system's window fill quickly, so the client's writes back up at its
    // own end.
    m_client->setReadBufferSize(4096);
    m_client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
}
