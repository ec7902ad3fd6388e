// SPDX-License-Identifier: GPL-2.0-or-later
// Listener: accepting clients for the stand-in's line servers.
#include "Listener.h"

#include "LineConnection.h"

#include <QTcpSocket>
#include <QTimer>

Listener::Listener(QString name, QString tagPrefix, int maxConnections, Factory factory,
                   QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_tagPrefix(std::move(tagPrefix)),
      m_maxConnections(maxConnections), m_factory(std::move(factory))
{
    connect(&m_server, &QTcpServer::newConnection, this, &Listener::accept);
    // Qt stops accepting after an accept() failure such as running out of file descriptors;
    // try again shortly, once some connections have gone, instead of going deaf for good.
    connect(&m_server, &QTcpServer::acceptError, this,
            [this] { QTimer::singleShot(100, this, [this] { m_server.resumeAccepting(); }); });
}

bool Listener::listen(quint16 port, QString* error)
{
    m_server.setMaxPendingConnections(256);
    // Many clients may dial at once; a short backlog would make them wait for SYN retries.
    m_server.setListenBacklogSize(1024);
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error =
                QStringLiteral("%1 port %2: %3").arg(m_name).arg(port).arg(m_server.errorString());
        return false;
    }
    return true;
}

void Listener::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_connections >= m_maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        LineConnection* connection =
            m_factory(socket, QStringLiteral("%1#%2").arg(m_tagPrefix).arg(++m_counter));
        connection->setParent(parent() ? parent() : this);
        if (m_silentNew)
            connection->setSilent(true);
        connect(connection, &LineConnection::closed, this, [this] { --m_connections; });
    }
}
