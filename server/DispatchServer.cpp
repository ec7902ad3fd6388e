// SPDX-License-Identifier: GPL-2.0-or-later
// DispatchServer: version handshake and redirection to the notification server.
#include "DispatchServer.h"

#include "NotificationServer.h"
#include "ProtocolText.h"
#include "ServerErrors.h"
#include "ServiceOptions.h"

DispatchSession::DispatchSession(QTcpSocket* socket, QString tag, DispatchServer& server)
    : LineConnection(socket, std::move(tag), server.options().log), m_server(server)
{
    // The login limit is given in seconds. The timer is stopped only by close(), abort() or a
    // disconnect, so a client that sends nothing is aborted after loginTimeout seconds.
    startLoginTimer(server.options().loginTimeout * 1000);
}

framing::Payload DispatchSession::payloadLength(const framing::Words& words)
{
    // A bad payload makes the line reader report BadLength, which closes the connection. Every
    // other command is read as a bare line.
    if (words.view(1) == "MSG" || words.view(1) == "QRY")
        return framing::Payload::bad(); // nothing with a payload belongs here
    return framing::Payload::none();
}

void DispatchSession::handleCommand(const framing::Words& words, const std::string&)
{
    const std::string command = words.word(1);
    const std::string trid = words.word(2);
    // Every command here needs a valid transaction id as its second word. Without one the
    // connection closes with no reply.
    if (!standin::isTrid(trid)) {
        close();
        return;
    }
    if (command == "VER") {
        bool supported = false;
        // The reply is sent whether or not the version is supported. close() lets that queued
        // reply leave before the disconnect.
        sendLine(standin::versionReply(words, supported));
        if (!supported)
            close();
        m_versioned = supported;
        return;
    }
    // Until a supported VER has been seen, anything else closes the connection silently.
    if (!m_versioned) {
        close();
        return;
    }
    if (command == "CVR") {
        // A CVR whose ninth word is absent gets BadClientVersion and the connection closes.
        if (words.word(9).empty()) {
            sendLine(std::to_string(BadClientVersion) + " " + trid);
            close();
            return;
        }
        sendLine(standin::cvrReply(trid));
        return;
    }
    if (command == "USR" && words.word(3) == "TWN" && words.word(4) == "I" &&
        standin::isEmail(words.word(5))) {
        // The client is told where the notification server listens and is given this server's own
        // address as the last word. The dispatch connection then ends.
        const std::string here = "127.0.0.1:" + std::to_string(m_server.port());
        sendLine("XFR " + trid + " NS 127.0.0.1:" + std::to_string(m_server.notificationPort()) +
                 " 0 " + here);
        close();
        return;
    }
    if (command == "USR") {
        sendLine(std::to_string(AuthenticationFailed) + " " + trid);
        close();
        return;
    }
    close();
}

DispatchServer::DispatchServer(const ServiceOptions& options,
                               std::function<quint16()> notificationPort)
    : m_options(options), m_notificationPort(std::move(notificationPort)),
      m_listener(
          QStringLiteral("dispatch"), QStringLiteral("ds"), options.maxConnections,
          [this](QTcpSocket* socket, QString tag) {
              // The Listener reparents each new session and counts it against maxConnections.
              return new DispatchSession(socket, std::move(tag), *this);
          },
          this)
{
}

bool DispatchServer::listen(quint16 port, QString* error)
{
    return m_listener.listen(port, error);
}
