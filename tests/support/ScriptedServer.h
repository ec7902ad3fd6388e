// SPDX-License-Identifier: GPL-2.0-or-later
// ScriptedServer: a loopback TCP server that a test scripts byte by byte; no widgets.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>

// Lines of a client's commands ("CMD <id> ...", separated by '|') with each transaction id (a
// decimal second word) less base.
QByteArray renumbered(const QByteArray& lines, std::int64_t base);

// A TCP server on 127.0.0.1 and a free port that records what its one client sends and sends
// what the test tells it to.
class ScriptedServer : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedServer(QObject* parent = nullptr);
    quint16 port() const { return m_server.serverPort(); }
    bool hasClient() const { return m_client != nullptr; }
    bool waitForClient(int timeoutMs = 5000);
    // Everything received from the current client so far.
    QByteArray received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    // Waits until received() contains text.
    bool waitForReceived(const QByteArray& text, int timeoutMs = 5000);
    // Waits until received() contains expected, then sends reply; false when it never came.
    bool answerWhen(const QByteArray& expected, const QByteArray& reply);
    // Waits until received() ends with tail, then takes all of it: the lines joined by '|',
    // without the last line end, each transaction id less idBase (see renumbered).
    QByteArray takeLines(const QByteArray& tail, int timeoutMs = 5000);
    // Subtracted from the transaction ids that takeLines hands over, so that a test can count
    // them from 1 after a sign-in.
    std::int64_t idBase = 0;
    void send(const QByteArray& bytes);
    void closeClient();
    // The client's data is no longer read, here or by the system past a few KiB: once that
    // fills, what the client sends is no longer acknowledged and stays queued at its end.
    void stopReading();
    QTcpSocket* client() { return m_client; }

private:
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
    QByteArray m_received;
};
