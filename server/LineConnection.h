// LineConnection: one client connection of a line-protocol server (dispatch, notification,
// switchboard): cuts input into command lines and length-framed payloads, caps what it buffers,
// logs traffic when asked and closes on violations.
#pragma once

#include "Framing.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <optional>
#include <string>
#include <string_view>

// Writes one logged line to stderr: "<tag> <direction> <bytes>" with control bytes escaped.
void logTraffic(const QString& tag, char direction, std::string_view bytes);

class LineConnection : public QObject
{
    Q_OBJECT
public:
    // Most bytes a connection may leave unsent before it counts as stuck and is dropped.
    static constexpr qint64 MaxPendingOutput = 4 * 1024 * 1024;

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

    // Closes the connection after ms milliseconds unless stopLoginTimer() comes first.
    void startLoginTimer(int ms);
    void stopLoginTimer();

    const QString& tag() const { return m_tag; }
    QHostAddress peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }

signals:
    // The connection is gone; the object is deleted later.
    void closed(LineConnection* connection);

protected:
    // Length of the payload that follows this command line, or nullopt when it has none. Set
    // bad to close the connection (non-numeric or too large length).
    virtual std::optional<std::size_t> payloadLength(std::string_view line, bool& bad) = 0;
    // One command line without its CR LF, with its payload (empty when it has none).
    virtual void handleCommand(const std::string& line, const std::string& payload) = 0;
    // Runs once when the connection is gone, before closed().
    virtual void handleDisconnect() {}

    void sendRaw(std::string_view bytes);

private:
    void onReadyRead();
    void onDisconnected();

    QTcpSocket* m_socket;
    QString m_tag;
    bool m_log;
    framing::LineBuffer m_buffer;
    bool m_closing = false;
    bool m_gone = false;
    QTimer m_loginTimer;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
};
