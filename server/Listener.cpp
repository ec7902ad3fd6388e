// SPDX-License-Identifier: GPL-2.0-or-later
// Listener: accepting clients for the stand-in's line servers.
#include "Listener.h"

#include "LineConnection.h"
#include "ServiceOptions.h"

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
    // One accepted client at most waits for room: while it waits, the server accepts no more,
    // and the rest wait in the listen queue. Many clients may dial at once; a short queue would
    // make them wait for SYN retries.
    m_server.setMaxPendingConnections(1);
    m_server.setListenBacklogSize(ListenBacklog);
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
    // Connections that have not signed in end at their login time limit, so a cap reached by
    // idle clients frees up.
    while (m_connections < m_maxConnections && m_server.hasPendingConnections()) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        ++m_connections;
        LineConnection* connection =
            m_factory(socket, QStringLiteral("%1#%2").arg(m_tagPrefix).arg(++m_counter));
        connection->setParent(parent() ? parent() : this);
        if (m_silentNew)
            connection->setSilent(true);
        connect(connection, &LineConnection::closed, this, [this] {
            --m_connections;
            // Not now: the departure may come in the middle of a server's walk over sessions.
            QMetaObject::invokeMethod(this, &Listener::accept, Qt::QueuedConnection);
        });
    }
}
