// SPDX-License-Identifier: GPL-2.0-or-later
// Listener: a TCP server on 127.0.0.1 that caps how many clients it serves at once and makes one
// LineConnection for each client it accepts. Past the cap, new clients wait in the system's
// listen queue until a connection ends.
#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

class LineConnection;
class QTcpSocket;

class Listener : public QObject
{
    Q_OBJECT
public:
    // Makes the connection for an accepted socket; tag names it in the log ("ns#12").
    using Factory = std::function<LineConnection*(QTcpSocket* socket, QString tag)>;

    // name is used in error texts ("dispatch"), tagPrefix in connection tags ("ds").
    Listener(QString name, QString tagPrefix, int maxConnections, Factory factory,
             QObject* parent = nullptr);
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_server.serverPort(); }
    // Connections accepted from now on go silent (LineConnection::setSilent).
    void setSilentNew(bool on) { m_silentNew = on; }

private:
    // Serves accepted clients while the cap leaves room.
    void accept();

    QTcpServer m_server;
    QString m_name;
    QString m_tagPrefix;
    int m_maxConnections;
    Factory m_factory;
    int m_connections = 0;
    int m_counter = 0;
    bool m_silentNew = false;
};
