// DispatchServer: the first server a client dials. Answers VER and CVR and redirects "USR TWN I"
// to the notification server, then closes.
#pragma once

#include "LineConnection.h"
#include "Listener.h"

class Service;

class DispatchSession : public LineConnection
{
    Q_OBJECT
public:
    DispatchSession(QTcpSocket* socket, QString tag, Service& service);

protected:
    std::optional<std::size_t> payloadLength(std::string_view, bool& bad) override;
    void handleCommand(const std::string& line, const std::string& payload) override;

private:
    Service& m_service;
    bool m_versioned = false;
};

class DispatchServer : public QObject
{
    Q_OBJECT
public:
    explicit DispatchServer(Service& service);
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_listener.port(); }

private:
    Service& m_service;
    Listener m_listener;
};
