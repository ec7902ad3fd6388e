// SPDX-License-Identifier: GPL-2.0-or-later
// SwitchboardServer: session membership, calls, invitations and message relay.
#include "SwitchboardServer.h"

#include "ProtocolText.h"
#include "ServiceClock.h"
#include "ServiceOptions.h"
#include "Store.h"

#include <algorithm>

using standin::isTrid;

namespace {
// Once this many cookies of either kind are stored, the next issue prunes expired ones first; the
// issue still goes ahead however few the prune frees.
constexpr std::size_t MaxCookies = 100000;
// Users and built-in contacts together: CAL answers SwitchboardFailed once a session holds this
// many. Accounts only invited so far don't count.
constexpr std::size_t MaxMembers = 32;
} // namespace

// ---------------------------------------------------------------------------------------------
// SbConnection

SbConnection::SbConnection(QTcpSocket* socket, QString tag, SwitchboardServer& server)
    : LineConnection(socket, std::move(tag), server.options().log), m_server(server)
{
    // The option is in seconds and the timer takes milliseconds; a successful USR or ANS stops it.
    startLoginTimer(server.options().loginTimeout * 1000);
}

// Only MSG carries a payload, with its byte count in the word after the mode (e.g. "MSG 5 A 120"
// gives 120). A count that doesn't parse or exceeds MaxMessagePayload makes the frame bad.
framing::Payload SbConnection::payloadLength(const framing::Words& words)
{
    if (words.view(1) != "MSG")
        return framing::Payload::none();
    const auto length = framing::parseLength(words.view(4));
    if (!length || *length > protocol::MaxMessagePayload)
        return framing::Payload::bad();
    return framing::Payload::bytes(*length);
}

void SbConnection::handleCommand(const framing::Words& words, const std::string& payload)
{
    // Word 1 is the command and word 2 the trid. OUT is handled before the trid check, so a bare
    // "OUT" also closes.
    const std::string command = words.word(1);
    const std::string trid = words.word(2);
    if (command == "OUT") {
        close();
        return;
    }
    // A malformed trid closes the connection with no error line.
    if (!isTrid(trid)) {
        close();
        return;
    }
    // Before sign-in the session id is still 0, and only USR or ANS is accepted; anything else
    // closes. After sign-in, unknown commands get SyntaxError and the connection stays.
    if (m_sessionId == 0) {
        if (command == "USR")
            handleUsr(trid, words);
        else if (command == "ANS")
            handleAns(trid, words);
        else
            close();
        return;
    }
    if (command == "CAL")
        handleCal(trid, words);
    else if (command == "MSG")
        handleMsg(trid, words, payload);
    else if (command == "USR" || command == "ANS")
        sendError(AlreadySignedIn, trid);
    else
        sendError(SyntaxError, trid);
}

// Sign-in after XFR: only a call cookie passes, because takeCookie returns 0 for it, while
// invitation cookies return their session id and a bad cookie returns -1. The caller then gets a
// new session of its own.
void SbConnection::handleUsr(const std::string& trid, const framing::Words& words)
{
    const std::string account = lowerCase(words.word(3));
    const std::string cookie = words.word(4);
    const Account* user = m_server.store().find(account);
    // With an unknown account, the short-circuit skips takeCookie, so the cookie is not used up.
    if (!user || m_server.takeCookie(cookie, account) != 0) {
        sendError(AuthenticationFailed, trid);
        close();
        return;
    }
    stopLoginTimer();
    m_account = user->email;
    m_name = user->name;
    // join announces the newcomer to the members already there, and a new session has none.
    const int id = m_server.createSession();
    m_server.join(id, this);
    sendLine("USR " + trid + " OK " + m_account + " " + m_name);
}

// Sign-in after RNG: the cookie must carry a session id above 0 that still exists, and the session
// word must spell that id exactly. For a cookie issued for 11752013, "11752013" passes, while
// "011752013" fails the to_string comparison.
void SbConnection::handleAns(const std::string& trid, const framing::Words& words)
{
    const std::string account = lowerCase(words.word(3));
    const std::string cookie = words.word(4);
    const std::string session = words.word(5);
    const Account* user = m_server.store().find(account);
    const int id = user && isTrid(session) ? m_server.takeCookie(cookie, account) : -1;
    SwitchboardServer::Session* s = id > 0 ? m_server.findSession(id) : nullptr;
    if (!s || std::to_string(id) != session) {
        sendError(AuthenticationFailed, trid);
        close();
        return;
    }
    stopLoginTimer();
    m_account = user->email;
    m_name = user->name;
    Store& store = m_server.store();
    // The roster numbers users first, then built-in contacts, from 1 to total; the answerer joins
    // afterwards and is not counted. With one user and one bot, the lines read "1 2 …" then "2 2
    // bot …". A bot without an account is listed under its e-mail.
    const std::size_t total = s->members.size() + s->bots.size();
    std::size_t index = 0;
    for (SbConnection* member : s->members)
        sendLine("IRO " + trid + " " + std::to_string(++index) + " " + std::to_string(total) + " " +
                 member->account() + " " + member->name());
    for (const std::string& bot : s->bots) {
        const Account* botAccount = store.find(bot);
        sendLine("IRO " + trid + " " + std::to_string(++index) + " " + std::to_string(total) + " " +
                 bot + " " + (botAccount ? botAccount->name : bot));
    }
    sendLine("ANS " + trid + " OK");
    // Taken as a copy, so the loop stays valid if a handler changes the session's bot list. The
    // handlers run after join, so the new user is already a member.
    const std::vector<std::string> bots = s->bots;
    m_server.join(id, this);
    if (SwitchboardBots* handler = m_server.bots())
        for (const std::string& bot : bots)
            handler->userAnswered(id, bot, m_account);
}

void SbConnection::handleCal(const std::string& trid, const framing::Words& words)
{
    const std::string target = lowerCase(words.word(3));
    if (!standin::isEmail(target)) {
        sendError(InvalidAddress, trid);
        return;
    }
    SwitchboardServer::Session* s = m_server.findSession(m_sessionId);
    if (!s)
        return;
    // Pending invitations count as presence too, so calling someone already rung gives
    // AlreadyOnList.
    const bool present =
        std::any_of(s->members.begin(), s->members.end(),
                    [&](SbConnection* m) { return m->account() == target; }) ||
        std::find(s->bots.begin(), s->bots.end(), target) != s->bots.end() ||
        std::find(s->invited.begin(), s->invited.end(), target) != s->invited.end();
    if (present) {
        sendError(AlreadyOnList, trid);
        return;
    }
    if (s->members.size() + s->bots.size() >= MaxMembers) {
        sendError(SwitchboardFailed, trid);
        return;
    }
    Store& store = m_server.store();
    const Account* caller = store.find(m_account);
    const Account* callee = store.find(target);
    PresenceDirectory* presence = m_server.presence();
    // NotAccepting covers a missing account on either side, no presence directory, and a callee
    // the caller may not see.
    if (!caller || !callee || !presence || !presence->canSee(*caller, *callee)) {
        sendError(NotAccepting, trid);
        return;
    }
    const int id = m_sessionId;
    SwitchboardBots* bots = m_server.bots();
    // A built-in contact joins at once: RINGING goes to the caller, then JOI goes to every member,
    // the caller included.
    if (bots && bots->isBot(target)) {
        sendLine("CAL " + trid + " RINGING " + std::to_string(id));
        m_server.botJoin(id, target);
        bots->botCalled(id, target, m_account);
        return;
    }
    // RINGING is sent only when the invitation could be rung through the notification server.
    if (!m_server.invite(id, target, m_account)) {
        sendError(NotAccepting, trid);
        return;
    }
    sendLine("CAL " + trid + " RINGING " + std::to_string(id));
}

// Modes U, N and A are accepted; any other closes the connection. Delivered counts the other open
// members and every bot. A answers ACK or NAK; N answers only NAK, when nothing was delivered; U
// never answers. A lone user sending with A gets NAK.
void SbConnection::handleMsg(const std::string& trid, const framing::Words& words,
                             const std::string& payload)
{
    const std::string mode = words.word(3);
    if (mode != "U" && mode != "N" && mode != "A") {
        close();
        return;
    }
    SwitchboardServer::Session* s = m_server.findSession(m_sessionId);
    if (!s)
        return;
    const std::string header =
        "MSG " + m_account + " " + m_name + " " + std::to_string(payload.size());
    int delivered = 0;
    // These are copies, because sending or a bot handler may change the session while the loops
    // run.
    const std::vector<SbConnection*> members = s->members;
    const std::vector<std::string> bots = s->bots;
    for (SbConnection* member : members) {
        if (member == this || member->isClosing())
            continue;
        member->sendPayload(header, payload);
        ++delivered;
    }
    const int id = m_sessionId;
    if (SwitchboardBots* handler = m_server.bots()) {
        for (const std::string& bot : bots) {
            handler->messageToBot(id, bot, m_account, payload);
            ++delivered;
        }
    }
    if (mode == "A")
        sendLine((delivered ? "ACK " : "NAK ") + trid);
    else if (mode == "N" && !delivered)
        sendLine("NAK " + trid);
}

void SbConnection::sendError(ServerError code, const std::string& trid)
{
    // An error line is the numeric code followed by the trid, e.g. "215 7".
    sendLine(std::to_string(int(code)) + " " + trid);
}

void SbConnection::handleDisconnect()
{
    // Leaving sends BYE to the others, and the last user to leave ends the session.
    if (m_sessionId)
        m_server.leave(m_sessionId, this);
    m_sessionId = 0;
}

// ---------------------------------------------------------------------------------------------
// SwitchboardServer

SwitchboardServer::SwitchboardServer(Store& store, const ServiceOptions& options)
    : m_store(store), m_options(options),
      m_listener(
          QStringLiteral("switchboard"), QStringLiteral("sb"), options.maxConnections,
          [this](QTcpSocket* socket, QString tag) {
              return new SbConnection(socket, std::move(tag), *this);
          },
          this)
{
    // Expired cookies and idle sessions are cleared every 30 seconds.
    m_pruneTimer.setInterval(30 * 1000);
    connect(&m_pruneTimer, &QTimer::timeout, this, &SwitchboardServer::prune);
    m_pruneTimer.start();
}

bool SwitchboardServer::listen(quint16 port, QString* error)
{
    return m_listener.listen(port, error);
}

std::string SwitchboardServer::switchboardAddress() const
{
    // The address uses the bound port, which differs from the option when that was 0.
    return "127.0.0.1:" + std::to_string(port());
}

std::string SwitchboardServer::issueCallCookie(const std::string& account)
{
    // Pruning first matters when this account is at its cap, since prune releases its expired call
    // cookies; if it is still at the cap, an empty string is returned.
    if (m_cookies.size() >= MaxCookies || m_callCookies[account] >= MaxCallCookies)
        prune();
    if (m_callCookies[account] >= MaxCallCookies)
        return {};
    // The format is 8 digits from 1 to 9, the Unix time, and 5 digits, joined by dots.
    const std::string cookie = randomText(8, "123456789") + "." + std::to_string(unixNow()) + "." +
                               randomText(5, "0123456789");
    // Session id 0 marks a call cookie, which asks for a new session. It stays valid for
    // CookieSeconds.
    m_cookies[cookie] = Cookie{account, 0, unixNow() + CookieSeconds};
    ++m_callCookies[account];
    return cookie;
}

int SwitchboardServer::takeCookie(const std::string& cookie, const std::string& account)
{
    auto it = m_cookies.find(cookie);
    // A cookie is valid up to and including its expiry second, and only for the account it was
    // issued to.
    if (it == m_cookies.end() || it->second.account != account || it->second.expires < unixNow())
        return -1;
    const int id = it->second.sessionId;
    // Each cookie can be used once. A call cookie gives back its slot under the per-account cap,
    // and an invitation takes the account off the session's invited list.
    m_cookies.erase(it);
    if (!id) {
        forgetCallCookie(account);
    } else if (Session* s = findSession(id)) {
        s->invited.erase(std::remove(s->invited.begin(), s->invited.end(), account),
                         s->invited.end());
    }
    return id;
}

int SwitchboardServer::createSession()
{
    // Ids start at m_nextSession and only increase. operator[] creates the entry, and the age
    // timer lets prune drop a session nobody joined.
    const int id = m_nextSession++;
    m_sessions[id].age.start();
    return id;
}

SwitchboardServer::Session* SwitchboardServer::findSession(int id)
{
    auto it = m_sessions.find(id);
    return it == m_sessions.end() ? nullptr : &it->second;
}

bool SwitchboardServer::invite(int sessionId, const std::string& account, const std::string& caller)
{
    Session* s = findSession(sessionId);
    const Account* from = m_store.find(caller);
    if (!s || !from || !m_presence || !m_presence->isOnline(account))
        return false;
    if (m_cookies.size() >= MaxCookies)
        prune();
    // The cookie and the invited entry are recorded before ringing, so ANS can find them once RNG
    // arrives.
    const std::string cookie = randomText(9, "0123456789") + "." + randomText(9, "0123456789");
    m_cookies[cookie] = Cookie{account, sessionId, unixNow() + CookieSeconds};
    s->invited.push_back(account);
    return m_presence->ring(account, sessionId, cookie, *from);
}

void SwitchboardServer::join(int sessionId, SbConnection* member)
{
    Session* s = findSession(sessionId);
    if (!s)
        return;
    // Existing members get JOI before the newcomer is added, so the newcomer never hears its own
    // JOI.
    for (SbConnection* other : s->members)
        other->sendLine("JOI " + member->account() + " " + member->name());
    s->members.push_back(member);
    member->setSessionId(sessionId);
}

void SwitchboardServer::leave(int sessionId, SbConnection* member)
{
    Session* s = findSession(sessionId);
    if (!s)
        return;
    // The member is removed before the BYEs go out, so it doesn't receive its own. Erasing the
    // session also drops its bots and invitations.
    s->members.erase(std::remove(s->members.begin(), s->members.end(), member), s->members.end());
    for (SbConnection* other : s->members)
        other->sendLine("BYE " + member->account());
    if (s->members.empty())
        m_sessions.erase(sessionId); // built-in contacts leave with the last user
}

void SwitchboardServer::botJoin(int sessionId, const std::string& bot)
{
    Session* s = findSession(sessionId);
    const Account* account = m_store.find(bot);
    if (!s || !account)
        return;
    for (SbConnection* member : s->members)
        member->sendLine("JOI " + account->email + " " + account->name);
    // The store's spelling of the e-mail is kept, so botSend's lookup finds it.
    s->bots.push_back(account->email);
}

void SwitchboardServer::botLeave(int sessionId, const std::string& bot)
{
    Session* s = findSession(sessionId);
    if (!s)
        return;
    s->bots.erase(std::remove(s->bots.begin(), s->bots.end(), bot), s->bots.end());
    for (SbConnection* member : s->members)
        member->sendLine("BYE " + bot);
}

void SwitchboardServer::botSend(int sessionId, const std::string& bot, const std::string& payload)
{
    Session* s = findSession(sessionId);
    const Account* account = m_store.find(bot);
    // A bot that isn't in the session sends nothing; there is no sender to skip among the members.
    if (!s || !account ||
        std::find(s->bots.begin(), s->bots.end(), account->email) == s->bots.end())
        return;
    const std::string header =
        "MSG " + account->email + " " + account->name + " " + std::to_string(payload.size());
    for (SbConnection* member : s->members)
        member->sendPayload(header, payload);
}

void SwitchboardServer::prune()
{
    const long long now = unixNow();
    for (auto it = m_cookies.begin(); it != m_cookies.end();) {
        if (it->second.expires >= now) {
            ++it;
            continue;
        }
        // An expired call cookie frees its slot under the account's cap; invitation cookies have
        // no count.
        if (!it->second.sessionId)
            forgetCallCookie(it->second.account);
        it = m_cookies.erase(it);
    }
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        // A session is dropped only if it has no members and is older than CookieSeconds (120 s,
        // so 120000 ms). Sessions with members stay at any age.
        const bool idle =
            it->second.members.empty() && it->second.age.elapsed() > qint64(CookieSeconds) * 1000;
        it = idle ? m_sessions.erase(it) : std::next(it);
    }
}

void SwitchboardServer::forgetCallCookie(const std::string& account)
{
    auto it = m_callCookies.find(account);
    // The entry is removed at zero, so accounts with no cookies don't stay in the map.
    if (it != m_callCookies.end() && --it->second <= 0)
        m_callCookies.erase(it);
}

int SwitchboardServer::cut(const std::string& account)
{
    // Gathered first: each connection leaves its session as it goes.
    std::vector<SbConnection*> members;
    for (const auto& [id, session] : m_sessions)
        for (SbConnection* member : session.members)
            if (member->account() == account)
                members.push_back(member);
    for (SbConnection* member : members)
        member->abort();
    // A connection is in at most one session, so this is the number of connections aborted.
    return int(members.size());
}
