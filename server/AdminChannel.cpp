// AdminChannel: the control commands that let tests stage any server behaviour.
#include "AdminChannel.h"

#include "NotificationServer.h"
#include "ProtocolText.h"
#include "Service.h"

using standin::afterWord;
using standin::word;

AdminConnection::AdminConnection(QTcpSocket* socket, QString tag, Service& service)
    : LineConnection(socket, std::move(tag), service.options().log), m_service(service)
{
}

void AdminConnection::handleCommand(const std::string& line, const std::string&)
{
    sendLine(execute(line));
}

std::string AdminConnection::execute(const std::string& line)
{
    const std::string command = word(line, 1);
    const std::string account = word(line, 2);
    NotificationServer& ns = m_service.notification();
    if (command == "SEND") {
        const std::string_view raw = afterWord(line, 2);
        if (raw.empty())
            return "ERR missing line";
        return ns.sendLine(account, raw) ? "OK" : "ERR not signed in";
    }
    if (command == "CHL") {
        NsSession* session = ns.session(account);
        if (!session)
            return "ERR not signed in";
        session->challenge();
        return "OK";
    }
    if (command == "MAIL") {
        const std::string_view sender = afterWord(line, 2);
        if (sender.empty())
            return "ERR missing sender";
        return ns.sendNewMail(account, sender, "courrier@tandril.test", "Nouveau message")
                   ? "OK"
                   : "ERR not signed in";
    }
    if (command == "STATUS") {
        const Account* a = m_service.store().find(account);
        if (!a)
            return "ERR no such account";
        const std::string status = ns.statusOf(*a);
        return "OK " + (status.empty() ? std::string("FLN") : status);
    }
    if (command == "SEED") {
        const std::string prefix = account;
        const auto count = framing::parseLength(word(line, 3));
        const auto contacts = framing::parseLength(word(line, 4));
        if (prefix.empty() || !count || !contacts || *count > 100000 || *contacts >= *count)
            return "ERR usage: SEED <prefix> <count> <contacts>";
        Store& store = m_service.store();
        auto email = [&](std::size_t i) { return prefix + std::to_string(i) + "@bench.test"; };
        store.begin();
        for (std::size_t i = 0; i < *count; ++i)
            store.createAccount(email(i), "bench", prefix + std::to_string(i));
        for (std::size_t i = 0; i < *count; ++i) {
            Account* owner = store.find(email(i));
            for (std::size_t k = 1; k <= *contacts; ++k) {
                Account* contact = store.find(email((i + k) % *count));
                if (owner && contact && !owner->lists.count(contact->email)) {
                    store.add(*owner, FL, *contact, contact->name);
                    store.add(*owner, AL, *contact, contact->name);
                }
            }
        }
        store.commit();
        return "OK";
    }
    return "ERR unknown command";
}

AdminChannel::AdminChannel(Service& service)
    : m_service(service), m_listener(
                              QStringLiteral("admin"), QStringLiteral("admin"), MaxConnections,
                              [this](QTcpSocket* socket, QString tag) {
                                  return new AdminConnection(socket, std::move(tag), m_service);
                              },
                              this)
{
}

bool AdminChannel::listen(quint16 port, QString* error)
{
    return m_listener.listen(port, error);
}
