// SPDX-License-Identifier: GPL-2.0-or-later
// Service: start-up and wiring of the stand-in service, and the Passport registry.
#include "Service.h"

#include "AdminChannel.h"
#include "Bots.h"
#include "DemoData.h"
#include "DispatchServer.h"
#include "NotificationServer.h"
#include "PassportServer.h"
#include "ProtocolText.h"
#include "SwitchboardServer.h"

#include <QDateTime>
#include <QRandomGenerator>

long long unixNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::string randomText(std::size_t n, std::string_view alphabet)
{
    std::string text(n, ' ');
    auto* random = QRandomGenerator::system();
    for (char& c : text)
        c = alphabet[random->bounded(quint32(alphabet.size()))];
    return text;
}

// ---------------------------------------------------------------------------------------------
// PassportRegistry

void PassportRegistry::prune()
{
    const long long now = unixNow();
    if (now == m_lastPrune && m_challenges.size() + m_tickets.size() < MaxEntries)
        return;
    m_lastPrune = now;
    for (auto it = m_challenges.begin(); it != m_challenges.end();) {
        auto& list = it->second;
        while (!list.empty() && list.front().expires < now)
            list.pop_front();
        it = list.empty() ? m_challenges.erase(it) : std::next(it);
    }
    for (auto it = m_tickets.begin(); it != m_tickets.end();)
        it = it->second.expires < now ? m_tickets.erase(it) : std::next(it);
}

std::string PassportRegistry::issueChallenge(const std::string& account)
{
    if (m_secret.empty())
        m_secret = randomText(24, "abcdefghijklmnopqrstuvwxyz0123456789");
    if (m_challenges.size() >= MaxEntries)
        prune();
    std::string text = standin::passportChallenge(
        account, unixNow(), m_secret + std::to_string(QRandomGenerator::system()->generate64()));
    if (m_challenges.size() < MaxEntries || m_challenges.count(account)) {
        auto& list = m_challenges[account];
        if (list.size() >= 8)
            list.pop_front();
        list.push_back(Issued{text, unixNow() + LifetimeSeconds});
    }
    return text;
}

bool PassportRegistry::challengeAnswered(
    const std::string& account, const std::map<std::string, std::string, std::less<>>& fields)
{
    auto it = m_challenges.find(account);
    if (it == m_challenges.end())
        return false;
    const long long now = unixNow();
    for (const Issued& issued : it->second) {
        if (issued.expires < now)
            continue;
        const auto challenge = standin::keyValueList(issued.text);
        if (!challenge)
            continue;
        bool all = true;
        for (const auto& [key, value] : *challenge) {
            auto field = fields.find(key);
            if (field == fields.end() || field->second != value) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

std::string PassportRegistry::issueTicket(const std::string& account)
{
    if (m_tickets.size() >= MaxEntries)
        prune();
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!*";
    const std::string ticket =
        "t=" + randomText(40, alphabet) + "$$&p=" + randomText(40, alphabet) + "$$";
    if (m_tickets.size() < MaxEntries)
        m_tickets[ticket] = Issued{account, unixNow() + LifetimeSeconds};
    return ticket;
}

std::optional<std::string> PassportRegistry::ticketAccount(std::string_view ticket)
{
    auto it = m_tickets.find(std::string(ticket));
    if (it == m_tickets.end() || it->second.expires < unixNow())
        return std::nullopt;
    return it->second.text;
}

// ---------------------------------------------------------------------------------------------
// Service

Service::Service(ServiceOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
}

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
    const QString database =
        m_options.database.isEmpty() ? QStringLiteral(":memory:") : m_options.database;
    if (!m_store.open(database, error))
        return false;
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
    m_notification = std::make_unique<NotificationServer>(m_store, m_passport, m_options);
    m_switchboard = std::make_unique<SwitchboardServer>(m_store, m_options);
    m_notification->setCallCookies(m_switchboard.get());
    m_switchboard->setPresence(m_notification.get());
    m_dispatch = std::make_unique<DispatchServer>(
        m_options, [ns = m_notification.get()] { return ns->port(); });
    m_https = std::make_unique<PassportServer>(m_store, m_passport, m_options);
    m_admin = std::make_unique<AdminChannel>(m_store, *m_notification, m_options.log,
                                             [this](bool on) { setNewConnectionsSilent(on); });
    if (!m_notification->listen(m_options.notificationPort, error) ||
        !m_switchboard->listen(m_options.switchboardPort, error) ||
        !m_dispatch->listen(m_options.dispatchPort, error) ||
        !m_https->start(m_options.httpsPort, m_options.certFile, m_options.keyFile, error) ||
        !m_admin->listen(m_options.adminPort, error))
        return false;
    if (m_options.bots)
        m_bots = std::make_unique<Bots>(m_store, *m_notification, *m_switchboard,
                                        m_options.mailInterval);
    return true;
}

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

void Service::shutdown()
{
    if (!m_notification)
        return;
    for (NsSession* session : m_notification->sessions())
        session->endSession();
}
