// AdminChannel: a plain-text control port on loopback for tests and demos. One command per line,
// answered "OK" or "ERR <reason>":
//   SEND <account> <raw line>   the raw line + CR LF to that account's notification connection
//   CHL <account>               a challenge now
//   MAIL <account> <sender>     a new-mail notice from <sender>
//   STATUS <account>            "OK <status>" (FLN when offline)
//   SEED <prefix> <n> <k>       benchmark accounts <prefix><i>@bench.test, password "bench",
//                               each with the next k of them on its forward and allow lists
#pragma once

#include "LineConnection.h"
#include "Listener.h"

class Service;

class AdminConnection : public LineConnection
{
    Q_OBJECT
public:
    AdminConnection(QTcpSocket* socket, QString tag, Service& service);

protected:
    std::optional<std::size_t> payloadLength(std::string_view, bool&) override
    {
        return std::nullopt;
    }
    void handleCommand(const std::string& line, const std::string& payload) override;

private:
    std::string execute(const std::string& line);
    Service& m_service;
};

class AdminChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 16;

    explicit AdminChannel(Service& service);
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_listener.port(); }

private:
    Service& m_service;
    Listener m_listener;
};
