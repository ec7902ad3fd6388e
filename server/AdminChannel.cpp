// SPDX-License-Identifier: GPL-2.0-or-later
// AdminChannel: the control commands that let tests stage any server behaviour.
#include "AdminChannel.h"

#include "NotificationServer.h"
#include "ProtocolText.h"
#include "Store.h"
#include "SwitchboardServer.h"

// The connection keeps references to objects the AdminChannel holds; silenceNew is the channel's
// own member, handed over by the listener's factory, so a call always reaches the function the
// channel was built with.
AdminConnection::AdminConnection(QTcpSocket* socket, QString tag, bool log, Store& store,
                                 NotificationServer& notification, SwitchboardServer& switchboard,
                                 std::function<void(bool)>& silenceNew)
    : LineConnection(socket, std::move(tag), log), m_store(store), m_notification(notification),
      m_switchboard(switchboard), m_silenceNew(silenceNew)
{
}

// Each command line gets exactly one answer line; the payload is always empty because
// payloadLength declares none for every line.
void AdminConnection::handleCommand(const framing::Words& words, const std::string&)
{
    sendLine(execute(words));
}

// Word 1 is the command and word 2 the account (or the argument of SILENT and SEED); a command
// matching none of the branches, including an empty one, falls through to "ERR unknown command".
std::string AdminConnection::execute(const framing::Words& words)
{
    const std::string command = words.word(1);
    const std::string account = words.word(2);
    NotificationServer& ns = m_notification;
    if (command == "SEND") {
        const std::string_view raw = words.after(2);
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
        const std::string_view sender = words.after(2);
        if (sender.empty())
            return "ERR missing sender";
        // The sender is the rest of the line, so a display name with spaces fits; the address and
        // subject are fixed.
        return ns.sendNewMail(account, sender, "courrier@tandril.test", "Nouveau message")
                   ? "OK"
                   : "ERR not signed in";
    }
    if (command == "SILENT") {
        // NEW and OFF are matched before any session lookup, so they always switch the setting for
        // new connections and never name an account.
        if (account == "NEW" || account == "OFF") {
            m_silenceNew(account == "NEW");
            return "OK";
        }
        NsSession* session = ns.session(account);
        if (!session)
            return "ERR not signed in";
        session->setSilent(true);
        return "OK";
    }
    if (command == "END") {
        NsSession* session = ns.session(account);
        if (!session)
            return "ERR not signed in";
        session->endSession();
        return "OK";
    }
    if (command == "CUT") {
        NsSession* session = ns.session(account);
        if (!session)
            return "ERR not signed in";
        // The name is copied before abort(), so the switchboard cut does not read it from the
        // session after it has been aborted.
        const std::string name = session->account();
        session->abort();
        m_switchboard.cut(name);
        return "OK";
    }
    if (command == "STATUS") {
        const Account* a = m_store.find(account);
        if (!a)
            return "ERR no such account";
        // An empty status means the account is offline.
        const std::string status = ns.statusOf(*a);
        return "OK " + (status.empty() ? std::string("FLN") : status);
    }
    if (command == "SEED") {
        const std::string prefix = account;
        const auto count = framing::parseLength(words.word(3));
        const auto contacts = framing::parseLength(words.word(4));
        // contacts < count keeps (i + k) % count from ever landing on i, so no account lists
        // itself; count 0 always fails this check.
        if (prefix.empty() || !count || !contacts || *count > 100000 || *contacts >= *count)
            return "ERR usage: SEED <prefix> <count> <contacts>";
        Store& store = m_store;
        auto email = [&](std::size_t i) { return prefix + std::to_string(i) + "@bench.test"; };
        // begin() and commit() bracket all the creations and list changes, so commit's result
        // covers the whole seed.
        store.begin();
        for (std::size_t i = 0; i < *count; ++i)
            store.createAccount(email(i), "bench", prefix + std::to_string(i));
        for (std::size_t i = 0; i < *count; ++i) {
            Account* owner = store.find(email(i));
            for (std::size_t k = 1; k <= *contacts; ++k) {
                // Indices wrap: with count 5 and contacts 2, account 3 gets accounts 4 and 0.
                Account* contact = store.find(email((i + k) % *count));
                // A contact already in the owner's lists keeps its entry; missing accounts are
                // skipped rather than dereferenced.
                if (owner && contact && !owner->lists.count(contact->email)) {
                    store.add(*owner, FL, *contact, contact->name);
                    store.add(*owner, AL, *contact, contact->name);
                }
            }
        }
        if (!store.commit())
            return "ERR cannot store the accounts";
        return "OK";
    }
    return "ERR unknown command";
}

// m_listener is declared last, so the members its factory lambda reads are initialised before the
// listener exists; at most MaxConnections admin connections are accepted.
AdminChannel::AdminChannel(Store& store, NotificationServer& notification,
                           SwitchboardServer& switchboard, bool log,
                           std::function<void(bool)> silenceNew)
    : m_store(store), m_notification(notification), m_switchboard(switchboard), m_log(log),
      m_silenceNew(std::move(silenceNew)),
      m_listener(
          QStringLiteral("admin"), QStringLiteral("admin"), MaxConnections,
          [this](QTcpSocket* socket, QString tag) {
              return new AdminConnection(socket, std::move(tag), m_log, m_store, m_notification,
                                         m_switchboard, m_silenceNew);
          },
          this)
{
}

bool AdminChannel::listen(quint16 port, QString* error)
{
    return m_listener.listen(port, error);
}
