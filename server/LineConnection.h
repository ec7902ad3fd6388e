// SPDX-License-Identifier: GPL-2.0-or-later
// LineConnection: one client connection of a line-protocol server (dispatch, notification,
// switchboard): cuts input into command lines and length-framed payloads, caps what it buffers,
// logs traffic when asked and closes on violations.
#pragma once

#include "LineReader.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <string>
#include <string_view>

// Writes one logged line to stderr: "<tag> <direction> <bytes>" with control bytes escaped.
void logTraffic(const QString& tag, char direction, std::string_view bytes);

class LineConnection : public QObject
{
    Q_OBJECT
public:
    // Most bytes a connection may leave unsent (a client that does not read) before it is
    // dropped as if it had left.
    static constexpr qint64 MaxPendingOutput = 1024 * 1024;
    // Command lines handled per turn of the event loop; the rest wait for the next turn, so one
    // busy connection cannot hold the others.
    static constexpr int LinesPerTurn = 64;
    // Received bytes held beyond what has been handled; past it, reading pauses until the
    // backlog is worked off (the socket's own buffer and TCP then hold the sender back).
    static constexpr std::size_t MaxUnhandledInput = 2 * framing::MaxLineLength;

    // Takes ownership of socket. tag names the connection in logs ("ns#3").
    LineConnection(QTcpSocket* socket, QString tag, bool log, QObject* parent = nullptr);
    ~LineConnection() override;

    // Sends line + CR LF.
    void sendLine(std::string_view line);
    // Sends a command line, CR LF and a payload (nothing after the payload).
    void sendPayload(std::string_view header, std::string_view payload);
    // Sends output queued so far, then closes. Later output and input are ignored.
    void close();
    // Closes at once, dropping queued output.
    void abort();
    bool isClosing() const { return m_closing; }
    // A silent connection reads nothing and sends nothing from now on, and no longer times out
    // its login: it stays open until the client gives up (for showing clients' time limits).
    void setSilent(bool on);
    bool isSilent() const { return m_silent; }
    // Changes the unsent-output cap (default MaxPendingOutput).
    void setOutputCap(qint64 bytes) { m_outputCap = bytes; }
    qint64 outputCap() const { return m_outputCap; }

    // Closes the connection after ms milliseconds unless stopLoginTimer() comes first.
    void startLoginTimer(int ms);
    void stopLoginTimer();

    // Received bytes held and not yet handled (at most MaxUnhandledInput).
    std::size_t unhandledInput() const { return m_reader.buffered(); }
    const QString& tag() const { return m_tag; }
    QHostAddress peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }

signals:
    // The connection is gone; the object is deleted later.
    void closed(LineConnection* connection);

protected:
    // What follows this command line: nothing, a payload of some length, or a bad length that
    // closes the connection (non-numeric or too large).
    virtual framing::Payload payloadLength(const framing::Words& words) = 0;
    // One command line without its CR LF, split into words, with its payload (empty when it has
    // none).
    virtual void handleCommand(const framing::Words& words, const std::string& payload) = 0;
    // Runs once when the connection is gone, before closed().
    virtual void handleDisconnect() {}

    void sendRaw(std::string_view bytes);

private:
    void onReadyRead();
    // Handles up to LinesPerTurn complete commands, then comes back next turn if more wait.
    void processInput();
    void scheduleInput();
    void waitForInput();
    void onDisconnected();

    QTcpSocket* m_socket;
    QString m_tag;
    bool m_log;
    framing::LineReader m_reader;
    bool m_closing = false;
    bool m_gone = false;
    bool m_inputScheduled = false;
    bool m_silent = false;
    qint64 m_outputCap = MaxPendingOutput;
    QTimer m_loginTimer;
    QTimer m_closeTimer; // ends a closing connection whose output does not leave
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
};
