// SPDX-License-Identifier: GPL-2.0-or-later
// Bots: the echo contact, the inviting contact and the mail source.
#include "Bots.h"

#include "DemoData.h"
#include "ProtocolText.h"
#include "Store.h"

namespace {

// The body of a plain-text payload, or nothing for other kinds.
std::optional<std::string> textBody(const std::string& payload)
{
    // The headers end at the first blank line; the type is tested by searching only the header
    // part, so "Content-Type: text/plain\r\n\r\nhi" gives "hi" and a typing notice gives nothing.
    const std::size_t end = payload.find("\r\n\r\n");
    if (end == std::string::npos || payload.substr(0, end).find("text/plain") == std::string::npos)
        return std::nullopt;
    return payload.substr(end + 4);
}

} // namespace

Bots::Bots(Store& store, BotPresence& presence, BotSessions& sessions, int mailInterval)
    : m_store(store), m_presence(presence), m_sessions(sessions)
{
    // Registering with both roles lets the switchboard and presence code call back into the bots;
    // both bots are shown online from the start.
    m_sessions.setBots(this);
    m_presence.setEvents(this);
    m_presence.setBotStatus(demo::EchoAccount, "NLN");
    m_presence.setBotStatus(demo::InviterAccount, "NLN");
    // The interval is in seconds and clamped to at least one, so 0 or a negative value gives a
    // 1000 ms timer.
    m_mailTimer.setInterval(std::max(1, mailInterval) * 1000);
    connect(&m_mailTimer, &QTimer::timeout, this, &Bots::sendMail);
    m_mailTimer.start();
}

Bots::~Bots()
{
    // Unregistering stops the switchboard and presence code from calling into a destroyed object.
    m_sessions.setBots(nullptr);
    m_presence.setEvents(nullptr);
}

bool Bots::isBot(const std::string& account) const
{
    return account == demo::EchoAccount || account == demo::InviterAccount;
}

void Bots::botCalled(int sessionId, const std::string& bot, const std::string&)
{
    // Only the inviting contact greets a caller; the echo contact waits for a message.
    if (bot == demo::InviterAccount)
        say(sessionId, bot, "Bonjour ! Vous m'avez appelée ?", 1200);
}

void Bots::userAnswered(int sessionId, const std::string& bot, const std::string&)
{
    if (bot == demo::InviterAccount)
        say(sessionId, bot,
            "Bonjour ! Je suis Noémie, un contact de démonstration. Écrivez à écho pour tester "
            "l'envoi de messages.",
            1500);
}

void Bots::messageToBot(int sessionId, const std::string& bot, const std::string&,
                        const std::string& payload)
{
    const auto body = textBody(payload);
    if (!body)
        return; // typing notices and the like
    // The echo contact repeats the body; the inviting contact answers every text with the same
    // thanks.
    if (bot == demo::EchoAccount)
        say(sessionId, bot, *body, 800);
    else
        say(sessionId, bot, "Merci pour votre message !", 1500);
}

void Bots::say(int sessionId, const std::string& bot, const std::string& utf8Text, int delayMs)
{
    m_sessions.botSend(sessionId, bot, standin::typingPayload(bot));
    // The timer belongs to this object, which the service destroys before the switchboard.
    QTimer::singleShot(delayMs, this, [this, sessionId, bot, utf8Text] {
        m_sessions.botSend(sessionId, bot, standin::textPayload(utf8Text));
    });
}

void Bots::firstStatus(const std::string& account)
{
    if (isBot(account))
        return;
    // Clearing the mark at sign-in lets each new sign-in be invited once more.
    m_invited.erase(account);
    // The inviting contact adds the user once, a few seconds after sign-in.
    QTimer::singleShot(3000, this, [this, account] {
        Store& store = m_store;
        Account* bot = store.find(demo::InviterAccount);
        Account* user = store.find(account);
        // Checked when the timer fires: the user may have signed out, or the bot may already list
        // them.
        if (!bot || !user || !m_presence.isOnline(account) || bot->lists.count(user->email))
            return;
        const ListChange change = store.add(*bot, FL, *user, user->name);
        if (change.error)
            return;
        // The allow-list entry is added only after the forward-list entry succeeded, and the user
        // hears of the reverse-list change only if there was one.
        store.add(*bot, AL, *user, user->name);
        if (change.reverseChanged)
            m_presence.notifyReverse(*bot, *user, true, change.contactVersion);
    });
}

void Bots::statusChanged(const std::string& account, const std::string& status)
{
    // The account is marked invited before the delay, so later status changes in the same sign-in
    // schedule nothing even if the delayed check gives up.
    if (isBot(account) || status == "HDN" || m_invited.count(account))
        return;
    m_invited.insert(account);
    QTimer::singleShot(5000, this, [this, account] {
        const Account* user = m_store.find(account);
        const std::string now = m_presence.sessionStatus(account);
        // After five seconds the status is read again; a user who went offline or hidden is not
        // invited.
        if (!user || now.empty() || now == "HDN")
            return;
        auto entry = user->lists.find(demo::InviterAccount);
        // A user who has the inviting contact on their block list is never invited.
        if (entry != user->lists.end() && (entry->second.bits & BL))
            return;
        // The bot joins the new session before inviting, so the user is invited to a chat the bot
        // is already in.
        const int id = m_sessions.createSession();
        m_sessions.botJoin(id, demo::InviterAccount);
        m_sessions.invite(id, account, demo::InviterAccount);
    });
}

void Bots::addedToForwardList(const std::string& owner, const std::string& account)
{
    if (account == demo::EchoAccount || account == demo::InviterAccount)
        addBack(account, owner);
}

void Bots::addBack(const std::string& botAccount, const std::string& account)
{
    Store& store = m_store;
    Account* bot = store.find(botAccount);
    Account* user = store.find(account);
    if (!bot || !user)
        return;
    auto entry = bot->lists.find(user->email);
    // A user already on the bot's forward list is left alone, so adding a bot twice changes
    // nothing.
    if (entry != bot->lists.end() && (entry->second.bits & FL))
        return;
    const ListChange change = store.add(*bot, FL, *user, user->name);
    if (change.error)
        return;
    // The allow-list entry is added only when the user is on neither the bot's allow nor block
    // list, so an existing block stays.
    if (!(bot->lists[user->email].bits & (AL | BL)))
        store.add(*bot, AL, *user, user->name);
    if (change.reverseChanged)
        m_presence.notifyReverse(*bot, *user, true, change.contactVersion);
}

void Bots::sendMail()
{
    static const char* const senders[][3] = {
        {"Service Tandril", "service@tandril.test", "Bienvenue sur Tandril"},
        {"Jean Dupont", "jean.dupont@tandril.test", "Rendez-vous demain"},
        {"Lettre d'information", "info@tandril.test", "Les nouvelles de la semaine"},
    };
    // Senders rotate: the fourth notice uses the first sender again.
    const auto& sender = senders[m_mailCounter++ % 3];
    for (const std::string& account : m_presence.activeAccounts())
        m_presence.sendNewMail(account, sender[0], sender[1], sender[2]);
}
