// SPDX-License-Identifier: GPL-2.0-or-later
// DispatchServer: the first server a client dials. Answers VER and CVR and redirects "USR TWN I"
// to the notification server, then closes.
#pragma once

#include "LineConnection.h"
#include "Listener.h"

#include <functional>

struct ServiceOptions;
class DispatchServer;

class DispatchSession : public LineConnection
{
    Q_OBJECT
public:
    DispatchSession(QTcpSocket* socket, QString tag, DispatchServer& server);

protected:
    framing::Payload payloadLength(const framing::Words& words) override;
    void handleCommand(const framing::Words& words, const std::string& payload) override;

private:
    DispatchServer& m_server;
    bool m_versioned = false;
};

class DispatchServer : public QObject
{
    Q_OBJECT
public:
    // notificationPort: the notification server's port, known once it listens.
    DispatchServer(const ServiceOptions& options, std::function<quint16()> notificationPort);
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_listener.port(); }
    void setSilentNew(bool on) { m_listener.setSilentNew(on); }
    quint16 notificationPort() const { return m_notificationPort(); }
    const ServiceOptions& options() const { return m_options; }

private:
    const ServiceOptions& m_options;
    std::function<quint16()> m_notificationPort;
    Listener m_listener;
};
