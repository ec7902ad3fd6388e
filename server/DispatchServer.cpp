// DispatchServer: version handshake and redirection to the notification server.
#include "DispatchServer.h"

#include "NotificationServer.h"
#include "ProtocolText.h"
#include "Service.h"

using standin::word;

DispatchSession::DispatchSession(QTcpSocket* socket, QString tag, Service& service)
    : LineConnection(socket, std::move(tag), service.options().log), m_service(service)
{
    startLoginTimer(service.options().loginTimeout * 1000);
}

std::optional<std::size_t> DispatchSession::payloadLength(std::string_view line, bool& bad)
{
    if (line.substr(0, 4) == "MSG " || line.substr(0, 4) == "QRY ")
        bad = true; // nothing with a payload belongs here
    return std::nullopt;
}

void DispatchSession::handleCommand(const std::string& line, const std::string&)
{
    const std::string command = word(line, 1);
    const std::string trid = word(line, 2);
    if (!standin::isTrid(trid)) {
        close();
        return;
    }
    if (command == "VER") {
        bool supported = false;
        sendLine(standin::versionReply(line, supported));
        if (!supported)
            close();
        m_versioned = supported;
        return;
    }
    if (!m_versioned) {
        close();
        return;
    }
    if (command == "CVR") {
        if (word(line, 9).empty()) {
            sendLine("710 " + trid);
            close();
            return;
        }
        sendLine(standin::cvrReply(trid));
        return;
    }
    if (command == "USR" && word(line, 3) == "TWN" && word(line, 4) == "I" &&
        standin::isEmail(word(line, 5))) {
        const std::string here = "127.0.0.1:" + std::to_string(m_service.dispatchPort());
        sendLine("XFR " + trid + " NS 127.0.0.1:" + std::to_string(m_service.notificationPort()) +
                 " 0 " + here);
        close();
        return;
    }
    if (command == "USR") {
        sendLine("911 " + trid);
        close();
        return;
    }
    close();
}

DispatchServer::DispatchServer(Service& service)
    : m_service(service),
      m_listener(
          QStringLiteral("dispatch"), QStringLiteral("ds"), service.options().maxConnections,
          [this](QTcpSocket* socket, QString tag) {
              return new DispatchSession(socket, std::move(tag), m_service);
          },
          this)
{
}

bool DispatchServer::listen(quint16 port, QString* error)
{
    return m_listener.listen(port, error);
}
