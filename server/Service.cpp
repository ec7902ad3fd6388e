// SPDX-License-Identifier: GPL-2.0-or-later
// Service: start-up and wiring of the stand-in service.
#include "Service.h"

#include "AdminChannel.h"
#include "Bots.h"
#include "DemoData.h"
#include "DispatchServer.h"
#include "NotificationServer.h"
#include "PassportServer.h"
#include "SwitchboardServer.h"

Service::Service(ServiceOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
}

// Bots and the admin channel hold references to the notification and switchboard servers, so they
// go first. The two cross pointers are then cleared, so neither server still points at the other
// while one of them is destroyed.
Service::~Service()
{
    m_bots.reset();
    m_admin.reset();
    m_https.reset();
    m_dispatch.reset();
    if (m_switchboard)
        m_switchboard->setPresence(nullptr);
    if (m_notification)
        m_notification->setCallCookies(nullptr);
    m_switchboard.reset();
    m_notification.reset();
}

bool Service::start(QString* error)
{
    // With no file given, SQLite's in-memory database is used, and it lasts only as long as this
    // process.
    const QString database =
        m_options.database.isEmpty() ? QStringLiteral(":memory:") : m_options.database;
    if (!m_store.open(database, error))
        return false;
    // Only a database without the accounts table is seeded. begin() and commit() make the demo
    // data one batch, stored whole or not at all.
    if (m_store.isFresh() && m_options.seed) {
        m_store.begin();
        demo::seed(m_store);
        if (!m_store.commit()) {
            if (error)
                *error = QStringLiteral("database %1: cannot store the demo accounts")
                             .arg(m_store.file());
            return false;
        }
    }
    // Both servers exist before either is given its view of the other.
    m_notification = std::make_unique<NotificationServer>(m_store, m_passport, m_options);
    m_switchboard = std::make_unique<SwitchboardServer>(m_store, m_options);
    m_notification->setCallCookies(m_switchboard.get());
    m_switchboard->setPresence(m_notification.get());
    // The lambda reads the notification port each time it is called, so it gives the port that
    // listen below has bound.
    m_dispatch = std::make_unique<DispatchServer>(
        m_options, [ns = m_notification.get()] { return ns->port(); });
    m_https = std::make_unique<PassportServer>(m_store, m_passport, m_options);
    m_admin =
        std::make_unique<AdminChannel>(m_store, *m_notification, *m_switchboard, m_options.log,
                                       [this](bool on) { setNewConnectionsSilent(on); });
    // Listeners start in this order and the first failure stops the rest, leaving error as that
    // listener set it.
    if (!m_notification->listen(m_options.notificationPort, error) ||
        !m_switchboard->listen(m_options.switchboardPort, error) ||
        !m_dispatch->listen(m_options.dispatchPort, error) ||
        !m_https->start(m_options.httpsPort, m_options.certFile, m_options.keyFile, error) ||
        !m_admin->listen(m_options.adminPort, error))
        return false;
    // Built-in contacts are made only once every listener is up.
    if (m_options.bots)
        m_bots = std::make_unique<Bots>(m_store, *m_notification, *m_switchboard,
                                        m_options.mailInterval);
    return true;
}

// Call these getters only after start() has succeeded; before that, the server pointers they use
// are null.
quint16 Service::dispatchPort() const
{
    return m_dispatch->port();
}
quint16 Service::notificationPort() const
{
    return m_notification->port();
}
quint16 Service::switchboardPort() const
{
    return m_switchboard->port();
}
quint16 Service::httpsPort() const
{
    return m_https->serverPort();
}
quint16 Service::adminPort() const
{
    return m_admin->port();
}

QString Service::readyLine() const
{
    return QStringLiteral("tandril-server ready dispatch=%1 notification=%2 switchboard=%3 "
                          "https=%4 admin=%5")
        .arg(dispatchPort())
        .arg(notificationPort())
        .arg(switchboardPort())
        .arg(httpsPort())
        .arg(adminPort());
}

QString Service::demoAccountsText() const
{
    return QString::fromStdString(demo::accountsText());
}

void Service::setNewConnectionsSilent(bool on)
{
    m_dispatch->setSilentNew(on);
    m_notification->setSilentNew(on);
    m_switchboard->setSilentNew(on);
}

// There is nothing to end when start() never got as far as making the notification server.
void Service::shutdown()
{
    if (!m_notification)
        return;
    for (NsSession* session : m_notification->sessions())
        session->endSession();
}
