// SPDX-License-Identifier: GPL-2.0-or-later
// AdminChannel: a plain-text control port on loopback for tests and demos. One command per line,
// answered "OK" or "ERR <reason>":
//   SEND <account> <raw line>   the raw line + CR LF to that account's notification connection
//   CHL <account>               a challenge now
//   MAIL <account> <sender>     a new-mail notice from <sender>
//   STATUS <account>            "OK <status>" (FLN when offline)
//   SILENT <account>            that account's notification connection reads and answers
//                               nothing from now on (clients' time limits can be seen)
//   SILENT NEW                  every new dispatch, notification and switchboard connection
//                               is silent so, until "SILENT OFF"
//   END <account>               "OUT SSD" to that account's session, then close
//   CUT <account>               that account's notification and switchboard connections
//                               dropped at once, with no "OUT" (a lost network, as the client
//                               sees it)
//   SEED <prefix> <n> <k>       benchmark accounts <prefix><i>@bench.test, password "bench",
//                               each with the next k of them on its forward and allow lists
//                               (all stored, or none and "ERR cannot store the accounts")
#pragma once

#include "LineConnection.h"
#include "Listener.h"

#include <functional>

class NotificationServer;
class Store;
class SwitchboardServer;

class AdminConnection : public LineConnection
{
    Q_OBJECT
public:
    AdminConnection(QTcpSocket* socket, QString tag, bool log, Store& store,
                    NotificationServer& notification, SwitchboardServer& switchboard,
                    std::function<void(bool)>& silenceNew);

protected:
    framing::Payload payloadLength(const framing::Words&) override
    {
        return framing::Payload::none();
    }
    void handleCommand(const framing::Words& words, const std::string& payload) override;

private:
    std::string execute(const framing::Words& words);
    Store& m_store;
    NotificationServer& m_notification;
    SwitchboardServer& m_switchboard;
    std::function<void(bool)>& m_silenceNew;
};

class AdminChannel : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 16;

    // silenceNew: makes new connections of the line servers silent (true) or not.
    AdminChannel(Store& store, NotificationServer& notification, SwitchboardServer& switchboard,
                 bool log, std::function<void(bool)> silenceNew);
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_listener.port(); }

private:
    Store& m_store;
    NotificationServer& m_notification;
    SwitchboardServer& m_switchboard;
    bool m_log;
    std::function<void(bool)> m_silenceNew;
    Listener m_listener;
};
