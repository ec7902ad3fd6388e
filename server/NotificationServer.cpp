// SPDX-License-Identifier: GPL-2.0-or-later
// NotificationServer: the notification sessions and the presence fan-out between them.
#include "NotificationServer.h"

#include "PassportRegistry.h"
#include "ProtocolText.h"
#include "ServiceClock.h"
#include "ServiceOptions.h"

#include <QDateTime>
#include <QTcpSocket>

using standin::isTrid;

namespace {
// This is the cap on one account's list entries. An ADD for a contact already in the lists passes
// even at the cap, since it only changes that entry's bits.
constexpr std::size_t MaxListEntries = 1000;
// When this many challenges are unanswered, the oldest is dropped to make room. An answer to the
// dropped one is then rejected as wrong.
constexpr std::size_t MaxOutstandingChallenges = 8;
constexpr const char* PostUrl = "http://mail.tandril.test/cgi-bin/inbox";
} // namespace

// ---------------------------------------------------------------------------------------------
// NsSession

NsSession::NsSession(QTcpSocket* socket, QString tag, NotificationServer& server)
    : LineConnection(socket, std::move(tag), server.options().log), m_server(server)
{
    // Sign-in must finish within loginTimeout seconds. signIn stops this timer.
    startLoginTimer(server.options().loginTimeout * 1000);
    m_challengeTimer.setSingleShot(true);
    // Each challenge re-arms the timer. Once the first CHG starts the cycle, challenges repeat
    // every challengeInterval seconds.
    connect(&m_challengeTimer, &QTimer::timeout, this, [this] {
        challenge();
        scheduleChallenge(m_server.options().challengeInterval);
    });
    m_answerDeadline.setSingleShot(true);
    // When the deadline fires, any challenge still unanswered closes the session. handleQry
    // restarts the deadline after each correct answer while others remain, so the limit counts
    // from the last answer.
    connect(&m_answerDeadline, &QTimer::timeout, this, [this] {
        if (!m_challenges.empty())
            close();
    });
}

// The account is looked up afresh on each call and can be null if the store no longer holds it.
// Every handler below checks for that.
Account* NsSession::self()
{
    return m_server.store().find(m_account);
}

framing::Payload NsSession::payloadLength(const framing::Words& words)
{
    // QRY carries its answer as a payload whose length is the fourth word. A non-numeric length,
    // or one over 64, closes the connection.
    if (words.view(1) == "QRY") {
        const auto length = framing::parseLength(words.view(4));
        if (!length || *length > 64)
            return framing::Payload::bad();
        return framing::Payload::bytes(*length);
    }
    if (words.view(1) == "MSG")
        return framing::Payload::bad(); // clients may not send messages to the notification server
    return framing::Payload::none();
}

void NsSession::sendError(ServerError code, const std::string& trid)
{
    sendLine(std::to_string(int(code)) + " " + trid);
}

void NsSession::handleCommand(const framing::Words& words, const std::string& payload)
{
    const std::string command = words.word(1);
    // After replaced(), a session is Gone but may still have input queued; that input is ignored.
    if (m_state == State::Gone)
        return;
    // Before sign-in, every command goes through the login steps, including PNG, which there lacks
    // a valid transaction id and so closes the connection.
    if (m_state != State::SignedIn) {
        handleLogin(command, words.word(2), words);
        return;
    }
    if (command == "PNG") {
        sendLine("QNG");
        return;
    }
    const std::string trid = words.word(2);
    // The client's sign-off is the bare "OUT"; one with a transaction id is taken alike.
    if (command == "OUT") {
        close();
        return;
    }
    // Once signed in, every command except PNG and OUT needs a transaction id, or the connection
    // closes.
    if (!isTrid(trid)) {
        close();
        return;
    }
    if (command == "SYN")
        handleSyn(trid, words);
    else if (command == "CHG")
        handleChg(trid, words);
    else if (command == "ADD")
        handleAdd(trid, words);
    else if (command == "REM")
        handleRem(trid, words);
    else if (command == "REA")
        handleRea(trid, words);
    else if (command == "BLP" || command == "GTC")
        handlePrivacy(command, trid, words);
    else if (command == "QRY")
        handleQry(trid, words, payload);
    else if (command == "XFR")
        handleXfr(trid, words);
    else if (command == "USR")
        sendError(AlreadySignedIn, trid);
    else if (command == "VER") {
        bool supported = false;
        sendLine(standin::versionReply(words, supported));
    } else if (command == "CVR")
        sendLine(standin::cvrReply(trid));
    else
        sendError(SyntaxError, trid);
}

// The login states run Fresh, then Versioned after a supported VER, then Challenged after USR TWN
// I, then SignedIn after USR TWN S. CVR is optional.
void NsSession::handleLogin(const std::string& command, const std::string& trid,
                            const framing::Words& words)
{
    if (!isTrid(trid)) {
        close();
        return;
    }
    if (command == "VER") {
        // A repeated VER is accepted while Versioned and keeps that state. Once challenged, VER
        // ends the session.
        if (m_state == State::Challenged) {
            sendError(NotExpectedNow, trid);
            close();
            return;
        }
        bool supported = false;
        sendLine(standin::versionReply(words, supported));
        if (!supported)
            close();
        else
            m_state = State::Versioned;
        return;
    }
    if (m_state == State::Fresh) {
        close(); // nothing but VER opens a session
        return;
    }
    if (command == "CVR") {
        // CVR is answered only in the Versioned state. Sent after USR TWN I, it gets
        // NotExpectedNow and the connection closes.
        if (m_state != State::Versioned) {
            sendError(NotExpectedNow, trid);
            close();
        } else if (words.word(9).empty()) {
            sendError(BadClientVersion, trid);
            close();
        } else {
            sendLine(standin::cvrReply(trid));
        }
        return;
    }
    if (command == "USR") {
        handleUsr(trid, words);
        return;
    }
    close(); // meaningless during sign-in
}

void NsSession::handleUsr(const std::string& trid, const framing::Words& words)
{
    const std::string method = words.word(3);
    const std::string step = words.word(4);
    if (m_state == State::Versioned && method == "TWN" && step == "I") {
        const std::string account = words.word(5);
        if (!standin::isEmail(account)) {
            sendError(AuthenticationFailed, trid);
            close();
            return;
        }
        // The account is kept lowercase. That is the key used in the server's online map and when
        // issuing the challenge.
        m_account = lowerCase(account);
        const std::string challenge = m_server.passport().issueChallenge(m_account);
        sendLine("USR " + trid + " TWN S " + challenge);
        m_state = State::Challenged;
        return;
    }
    if (m_state == State::Challenged && method == "TWN" && step == "S") {
        // The ticket is the rest of the line after the fourth word.
        const std::string ticket(words.after(4));
        const auto owner = m_server.passport().ticketAccount(ticket);
        Account* account = owner && *owner == m_account ? self() : nullptr;
        if (!account) {
            sendError(AuthenticationFailed, trid);
            close();
            return;
        }
        signIn(trid, *account, ticket);
        return;
    }
    sendError(NotExpectedNow, trid);
    close();
}

void NsSession::signIn(const std::string& trid, Account& account, const std::string& ticket)
{
    // Only one session per account is kept. The earlier session is sent OUT OTH and closed before
    // this one registers, so the online map then points here.
    if (NsSession* earlier = m_server.session(account.email))
        earlier->replaced();
    stopLoginTimer();
    m_state = State::SignedIn;
    m_server.registerSession(this);
    // The text between "t=" and "&p=" is kept for the profile. For example, the ticket
    // "t=abc&p=xyz" finds t at 0 and p at 5, giving substr(2, 3) = "abc". Without both markers in
    // that order it stays empty.
    const std::size_t t = ticket.find("t=");
    const std::size_t p = ticket.find("&p=");
    if (t != std::string::npos && p != std::string::npos && p > t)
        m_mspAuth = ticket.substr(t + 2, p - t - 2);

    sendLine("USR " + trid + " OK " + account.email + " " + account.name + " 1 0");
    standin::ProfileFields fields;
    fields.email = account.email;
    fields.mspAuth = m_mspAuth;
    fields.clientIp = peerAddress().toString().toStdString();
    fields.clientPort = peerPort();
    fields.loginTime = unixNow();
    // std::hash is stable within one run of the program, but the language does not promise the
    // same value across builds or libraries.
    fields.memberId = std::hash<std::string>{}(account.email);
    const std::string profile = standin::profilePayload(fields);
    sendPayload(standin::hotmailHeader(profile), profile);
    // The initial mail notice goes out only when the stored unread count is positive.
    if (account.unread > 0) {
        const std::string mail = standin::initialMailPayload(account.unread, PostUrl);
        sendPayload(standin::hotmailHeader(mail), mail);
    }
}

// Watchers are read while this session still shows its status. The status is then cleared and the
// session unregistered, so announce finds the account offline and sends FLN to those who could see
// it.
void NsSession::replaced()
{
    const Account* account = self();
    if (account) {
        const auto watchers = m_server.watchers(*account);
        m_status.clear();
        m_server.unregisterSession(this);
        m_state = State::Gone;
        m_server.announce(*account, watchers, false);
    }
    // The state is Gone even when the account has vanished from the store. handleDisconnect then
    // skips the fan-out, which has already happened.
    m_state = State::Gone;
    m_challengeTimer.stop();
    m_answerDeadline.stop();
    sendLine("OUT OTH");
    close();
}

void NsSession::endSession()
{
    sendLine("OUT SSD");
    close();
}

void NsSession::handleDisconnect()
{
    m_challengeTimer.stop();
    m_answerDeadline.stop();
    // Only signed-in sessions were registered and visible to others, so earlier states have
    // nothing to undo.
    if (m_state != State::SignedIn)
        return;
    const Account* account = self();
    NotificationServer::Watchers watchers;
    // The watcher snapshot is taken before the status is cleared, so announce can compare
    // visibility before and after.
    if (account)
        watchers = m_server.watchers(*account);
    m_state = State::Gone;
    m_status.clear();
    // Removes the entry only when the map still points at this session, so a replaced session
    // cannot remove its successor.
    m_server.unregisterSession(this);
    if (account)
        m_server.announce(*account, watchers, false);
}

void NsSession::handleSyn(const std::string& trid, const framing::Words& words)
{
    const std::string version = words.word(3);
    Account* account = self();
    // isTrid serves as the numeric check for the client's list version.
    if (!isTrid(version) || !account) {
        sendError(InvalidParameter, trid);
        return;
    }
    // The versions are compared as text. For example, a client sending "05" against stored version
    // 5 gets the full lists.
    if (version == std::to_string(account->version)) {
        sendLine("SYN " + trid + " " + version);
        return;
    }
    // The full answer is a SYN with the version, the entry count and one group, then the GTC and
    // BLP settings, one group, and one LST per entry. For example, version 5 with 3 entries gives
    // "SYN 7 5 3 1" for transaction 7.
    sendLine("SYN " + trid + " " + std::to_string(account->version) + " " +
             std::to_string(account->lists.size()) + " 1");
    sendLine(std::string("GTC ") + account->prompt);
    sendLine(std::string("BLP ") + (account->privacy == 'B' ? "BL" : "AL"));
    sendLine("LSG 0 Other%20Contacts 0");
    for (const auto& [email, entry] : account->lists) {
        std::string lst = "LST " + email + " " + entry.name + " " + std::to_string(entry.bits);
        // Forward-list entries carry group 0, the only group sent.
        if (entry.bits & FL)
            lst += " 0";
        sendLine(lst);
    }
}

void NsSession::handleChg(const std::string& trid, const framing::Words& words)
{
    const std::string code = words.word(3);
    const std::string clientId = words.word(4);
    Account* account = self();
    // The client id is optional, but it must be numeric when given.
    if (!standin::isStatus(code) || (!clientId.empty() && !isTrid(clientId)) || !account) {
        sendError(InvalidParameter, trid);
        return;
    }
    // On the first CHG of a session, the online contacts are listed with ILN and the challenge
    // cycle starts. Later CHGs do neither.
    const bool first = m_status.empty();
    // The watcher snapshot must precede the status change, so announce sees who could see the
    // account before.
    const auto watchers = m_server.watchers(*account);
    m_status = code;
    m_clientId = clientId;
    sendLine("CHG " + trid + " " + code + (clientId.empty() ? "" : " " + clientId));
    if (first) {
        Store& store = m_server.store();
        for (const auto& [email, entry] : account->lists) {
            if (!(entry.bits & FL))
                continue;
            const Account* contact = store.find(email);
            if (!contact || !m_server.canSee(*account, *contact))
                continue;
            // Only forward-list contacts that are online, not hidden, and not hiding from this
            // account are listed.
            sendLine("ILN " + trid + " " + m_server.statusOf(*contact) + " " + contact->email +
                     " " + contact->name + " " + m_server.clientIdOf(*contact));
        }
    }
    // With refresh set, watchers who already saw the account still get NLN with the new status.
    // Those who first see it now get NLN too.
    m_server.announce(*account, watchers, true);
    if (first) {
        const ServiceOptions& options = m_server.options();
        // A negative firstChallenge means the first challenge comes after the smaller of 10
        // seconds and the interval. For example, interval 60 gives 10 seconds, and interval 5
        // gives 5.
        scheduleChallenge(options.firstChallenge >= 0 ? options.firstChallenge
                                                      : std::min(10, options.challengeInterval));
    }
    m_server.reportStatus(m_account, m_status, first);
}

void NsSession::handleAdd(const std::string& trid, const framing::Words& words)
{
    const std::string listWord = words.word(3);
    const std::string email = words.word(4);
    const std::string name = words.word(5);
    const std::string group = words.word(6);
    // A client asking to change its reverse list is dropped without a reply.
    if (listWord == "RL") {
        close(); // the reverse list is the server's to change
        return;
    }
    const int list = listBitFromName(listWord);
    Account* account = self();
    if (!list || !standin::isEmail(email) || !standin::isEncodedName(name) || !account) {
        sendError(InvalidParameter, trid);
        return;
    }
    // A group is accepted only with the forward list and only as "0".
    if (!group.empty() && (list != FL || group != "0")) {
        sendError(InvalidGroup, trid);
        return;
    }
    Store& store = m_server.store();
    Account* contact = store.find(email);
    if (!contact) {
        sendError(NoSuchAccount, trid);
        return;
    }
    // Already listed contacts pass at the cap, since the store then changes only their entry.
    if (account->lists.size() >= MaxListEntries && !account->lists.count(contact->email)) {
        sendError(ListFull, trid);
        return;
    }
    // The watcher snapshot comes before the change, as allow and block changes can alter who sees
    // this account.
    const auto watchers = m_server.watchers(*account);
    const ListChange change = store.add(*account, list, *contact, name);
    if (change.error) {
        sendError(ServerError(change.error), trid);
        return;
    }
    sendLine("ADD " + trid + " " + listWord + " " + std::to_string(change.ownerVersion) + " " +
             contact->email + " " + name + (list == FL ? " 0" : ""));
    // When the contact's reverse list gained this owner, the contact, if online, gets ADD 0 RL
    // with its new list version.
    if (change.reverseChanged)
        m_server.notifyReverse(*account, *contact, true, change.contactVersion);
    // Adding to the forward list changes what this account sees, so only an ILN may follow. Allow
    // and block changes instead change who sees it, and announce without refresh sends NLN or FLN
    // only where visibility flipped.
    if (list == FL) {
        // ILN is sent only after this session has set a status with CHG.
        if (!m_status.empty() && m_server.canSee(*account, *contact)) {
            sendLine("ILN " + trid + " " + m_server.statusOf(*contact) + " " + contact->email +
                     " " + contact->name + " " + m_server.clientIdOf(*contact));
        }
        m_server.reportForwardAdd(m_account, contact->email);
    } else {
        m_server.announce(*account, watchers, false);
    }
}

void NsSession::handleRem(const std::string& trid, const framing::Words& words)
{
    const std::string listWord = words.word(3);
    const std::string email = words.word(4);
    const std::string group = words.word(5);
    if (listWord == "RL") {
        close();
        return;
    }
    const int list = listBitFromName(listWord);
    Account* account = self();
    // The address only needs to be non-empty here. The store decides whether it is listed.
    if (!list || email.empty() || !account) {
        sendError(InvalidParameter, trid);
        return;
    }
    if (!group.empty() && (list != FL || group != "0")) {
        sendError(InvalidGroup, trid);
        return;
    }
    Store& store = m_server.store();
    const auto watchers = m_server.watchers(*account);
    const ListChange change = store.remove(*account, list, email);
    if (change.error) {
        sendError(ServerError(change.error), trid);
        return;
    }
    // The reply echoes the address in lowercase.
    const std::string key = lowerCase(email);
    sendLine("REM " + trid + " " + listWord + " " + std::to_string(change.ownerVersion) + " " +
             key + (group.empty() ? "" : " " + group));
    if (change.reverseChanged) {
        // The contact is looked up after the removal. If the store no longer holds it, no RL
        // notice goes out.
        if (const Account* contact = store.find(key))
            m_server.notifyReverse(*account, *contact, false, change.contactVersion);
    }
    if (list != FL)
        m_server.announce(*account, watchers, false);
}

void NsSession::handleRea(const std::string& trid, const framing::Words& words)
{
    const std::string email = words.word(3);
    const std::string name = words.word(4);
    Account* account = self();
    if (!account || email.empty()) {
        sendError(InvalidParameter, trid);
        return;
    }
    if (!standin::isEncodedName(name)) {
        sendError(InvalidName, trid);
        return;
    }
    // Renaming one's own address changes the name watchers see. The refresh below then sends them
    // NLN with the new name.
    const bool own = lowerCase(email) == m_account;
    const auto watchers = m_server.watchers(*account);
    if (const int error = m_server.store().rename(*account, email, name)) {
        sendError(ServerError(error), trid);
        return;
    }
    // account->version is read after rename, so the reply carries the version the change produced.
    sendLine("REA " + trid + " " + std::to_string(account->version) + " " + lowerCase(email) + " " +
             name);
    if (own)
        m_server.announce(*account, watchers, true);
}

void NsSession::handlePrivacy(const std::string& command, const std::string& trid,
                              const framing::Words& words)
{
    const std::string mode = words.word(3);
    Account* account = self();
    Store& store = m_server.store();
    if (!account) {
        sendError(InvalidParameter, trid);
        return;
    }
    // The GTC setting affects nobody else's view, so no announce follows it.
    if (command == "GTC") {
        if (mode != "A" && mode != "N") {
            sendError(InvalidParameter, trid);
            return;
        }
        if (const int error = store.setPrompt(*account, mode[0])) {
            sendError(ServerError(error), trid);
            return;
        }
    } else {
        if (mode != "AL" && mode != "BL") {
            sendError(InvalidParameter, trid);
            return;
        }
        const auto watchers = m_server.watchers(*account);
        // Blocking mode hides this account from watchers who are not on its allow list. announce
        // sends FLN or NLN where that flips.
        if (const int error = store.setPrivacy(*account, mode == "BL" ? 'B' : 'A')) {
            sendError(ServerError(error), trid);
            return;
        }
        m_server.announce(*account, watchers, false);
    }
    // Both settings reply with the account's list version after the change.
    sendLine(command + " " + trid + " " + std::to_string(account->version) + " " + mode);
}

void NsSession::handleQry(const std::string& trid, const framing::Words& words,
                          const std::string& payload)
{
    // An unknown product id gives no key, so the answer fails and the connection closes.
    const auto key = standin::productKey(words.word(3));
    if (key) {
        // An answer may match any outstanding challenge, not just the latest. Only the matched one
        // is removed.
        for (auto it = m_challenges.begin(); it != m_challenges.end(); ++it) {
            if (standin::challengeAnswer(*it, *key) == payload) {
                m_challenges.erase(it);
                sendLine("QRY " + trid);
                // With nothing left the deadline stops. Otherwise it restarts, giving the
                // remaining challenges a full AnswerSeconds from now.
                if (m_challenges.empty())
                    m_answerDeadline.stop();
                else
                    m_answerDeadline.start(NotificationServer::AnswerSeconds * 1000);
                return;
            }
        }
    }
    sendError(WrongChallengeAnswer, trid);
    close();
}

void NsSession::handleXfr(const std::string& trid, const framing::Words& words)
{
    if (words.word(3) != "SB") {
        sendError(InvalidParameter, trid);
        return;
    }
    // A session that has not set a status, or that is hidden, cannot open a switchboard.
    if (m_status.empty() || m_status == "HDN") {
        sendError(OfflineOrHidden, trid);
        return;
    }
    CallCookies* cookies = m_server.callCookies();
    // A missing cookie issuer and an empty cookie both end in TooFast. So cookies is never
    // dereferenced below while null.
    const std::string cookie = cookies ? cookies->issueCallCookie(m_account) : std::string();
    if (cookie.empty()) {
        sendError(TooFast, trid); // asking faster than the sessions are used
        return;
    }
    sendLine("XFR " + trid + " SB " + cookies->switchboardAddress() + " CKI " + cookie);
}

void NsSession::challenge()
{
    // Silent sessions are not challenged, so their answer deadline never starts.
    if (m_state != State::SignedIn || isSilent())
        return;
    // The first digit is forced to be nonzero. For example, "0456..." becomes "1456...".
    std::string text = randomText(20, "0123456789");
    if (text[0] == '0')
        text[0] = '1';
    expectChallenge(text);
    sendLine("CHL 0 " + text);
}

void NsSession::expectChallenge(const std::string& text)
{
    // The oldest unanswered challenge is dropped first.
    if (m_challenges.size() >= MaxOutstandingChallenges)
        m_challenges.pop_front();
    m_challenges.push_back(text);
    // The deadline starts with the first outstanding challenge. Later challenges do not push it
    // back.
    if (!m_answerDeadline.isActive())
        m_answerDeadline.start(NotificationServer::AnswerSeconds * 1000);
}

void NsSession::scheduleChallenge(int seconds)
{
    // Zero or negative intervals become one second, so the timer cannot spin.
    if (seconds <= 0)
        seconds = 1;
    m_challengeTimer.start(seconds * 1000);
}

// ---------------------------------------------------------------------------------------------
// NotificationServer

NotificationServer::NotificationServer(Store& store, PassportRegistry& passport,
                                       const ServiceOptions& options)
    : m_store(store), m_passport(passport), m_options(options),
      m_listener(
          QStringLiteral("notification"), QStringLiteral("ns"), options.maxConnections,
          [this](QTcpSocket* socket, QString tag) {
              // Each NsSession keeps a reference to this server, so the server must outlive its
              // sessions.
              return new NsSession(socket, std::move(tag), *this);
          },
          this)
{
}

bool NotificationServer::listen(quint16 port, QString* error)
{
    return m_listener.listen(port, error);
}

NsSession* NotificationServer::session(std::string_view account)
{
    // Lookups lowercase the name; registerSession stores the lowercase account taken at sign-in.
    auto it = m_online.find(lowerCase(account));
    return it == m_online.end() ? nullptr : it->second;
}

// This is a copy, so callers can walk it while sessions leave the map.
std::vector<NsSession*> NotificationServer::sessions() const
{
    std::vector<NsSession*> list;
    list.reserve(m_online.size());
    for (const auto& [account, session] : m_online)
        list.push_back(session);
    return list;
}

void NotificationServer::registerSession(NsSession* session)
{
    // This overwrites any earlier entry for the account. signIn has already replaced that session.
    m_online[session->account()] = session;
}

void NotificationServer::unregisterSession(NsSession* session)
{
    auto it = m_online.find(session->account());
    // The entry is erased only when it still maps to this session.
    if (it != m_online.end() && it->second == session)
        m_online.erase(it);
}

// A signed-in session's status takes precedence over a bot status. An empty result means offline.
std::string NotificationServer::statusOf(const Account& account) const
{
    auto it = m_online.find(account.email);
    if (it != m_online.end())
        return it->second->status();
    auto bot = m_botStatus.find(account.email);
    return bot == m_botStatus.end() ? std::string() : bot->second;
}

std::string NotificationServer::clientIdOf(const Account& account) const
{
    // A client that sent none (and a built-in contact) has no capabilities: 0, as a client id
    // always follows the name in ILN and NLN.
    auto it = m_online.find(account.email);
    if (it == m_online.end() || it->second->clientId().empty())
        return "0";
    return it->second->clientId();
}

// A watcher sees a target only when the target is online and not hidden, the target has not put
// the watcher on its block list, and, if the target is in blocking mode, the watcher is on its
// allow list. For example, a watcher only on the reverse list of a target in mode 'B' sees
// nothing.
bool NotificationServer::canSee(const Account& watcher, const Account& target) const
{
    const std::string status = statusOf(target);
    if (status.empty() || status == "HDN")
        return false;
    auto entry = target.lists.find(watcher.email);
    const int bits = entry == target.lists.end() ? 0 : entry->second.bits;
    if (bits & BL)
        return false;
    if (target.privacy == 'B' && !(bits & AL))
        return false;
    return true;
}

// The RL entries of target's lists are the accounts that have target on their forward list. Only
// those online with a status are kept, each with whether it sees target now, for announce to
// compare later.
NotificationServer::Watchers NotificationServer::watchers(const Account& target) const
{
    Watchers result;
    for (const auto& [email, entry] : target.lists) {
        if (!(entry.bits & RL) || email == target.email)
            continue;
        auto it = m_online.find(email);
        if (it == m_online.end() || it->second->status().empty())
            continue;
        const Account* watcher = m_store.find(email);
        if (watcher)
            result.before.emplace_back(email, canSee(*watcher, target));
    }
    return result;
}

// Visibility that turns from unseen to seen gives NLN, and from seen to unseen gives FLN. With
// refresh set, a still-visible target is announced with NLN again. Watchers that have gone offline
// since the snapshot are skipped.
void NotificationServer::announce(const Account& target, const Watchers& watchers, bool refresh)
{
    for (const auto& [email, before] : watchers.before) {
        auto it = m_online.find(email);
        if (it == m_online.end() || it->second->status().empty())
            continue;
        const Account* watcher = m_store.find(email);
        if (!watcher)
            continue;
        // The watcher may have dropped target from their forward list meanwhile.
        auto entry = watcher->lists.find(target.email);
        if (entry == watcher->lists.end() || !(entry->second.bits & FL))
            continue;
        const bool after = canSee(*watcher, target);
        // For example, before=false and after=true sends NLN. before=true and after=false sends
        // FLN. Both true sends NLN only with refresh.
        if (after && (refresh || !before)) {
            it->second->sendLine("NLN " + statusOf(target) + " " + target.email + " " +
                                 target.name + " " + clientIdOf(target));
        } else if (!after && before) {
            it->second->sendLine("FLN " + target.email);
        }
    }
}

// An empty status takes the bot offline. An account the store does not know is ignored.
void NotificationServer::setBotStatus(const std::string& account, const std::string& status)
{
    const Account* bot = m_store.find(account);
    if (!bot)
        return;
    const auto snapshot = watchers(*bot);
    if (status.empty())
        m_botStatus.erase(bot->email);
    else
        m_botStatus[bot->email] = status;
    announce(*bot, snapshot, true);
}

// Returns false when the account has no session. A challenge line sent this way is also
// registered, so the client's QRY answer is accepted.
bool NotificationServer::sendLine(std::string_view account, std::string_view line)
{
    NsSession* target = session(account);
    if (!target)
        return false;
    // For example, "CHL 0 123" makes "123" an expected challenge. A bare "CHL 0 " is sent but not
    // registered.
    if (line.substr(0, 6) == "CHL 0 " && line.size() > 6)
        target->expectChallenge(std::string(line.substr(6)));
    target->sendLine(line);
    return true;
}

bool NotificationServer::sendNewMail(std::string_view account, std::string_view fromName,
                                     std::string_view fromAddress, std::string_view subject)
{
    NsSession* target = session(account);
    Account* owner = m_store.find(account);
    if (!target || !owner)
        return false;
    // The notice goes out even when the count cannot be stored: it is news, not a change the
    // user asked for, and the count then stays what the file holds.
    m_store.setUnread(*owner, owner->unread + 1);
    const std::string payload =
        standin::newMailPayload(fromName, fromAddress, subject, PostUrl, ++m_mailId);
    target->sendPayload(standin::hotmailHeader(payload), payload);
    return true;
}

void NotificationServer::notifyReverse(const Account& owner, const Account& contact, bool added,
                                       int version)
{
    NsSession* target = session(contact.email);
    if (!target)
        return;
    // version is the contact's list version after the change, and 0 stands in the transaction id
    // slot.
    if (added)
        target->sendLine("ADD 0 RL " + std::to_string(version) + " " + owner.email + " " +
                         owner.name);
    else
        target->sendLine("REM 0 RL " + std::to_string(version) + " " + owner.email);
}

// Returns false when the account is not signed in or no switchboard cookies are available.
bool NotificationServer::ring(const std::string& account, int sessionId, const std::string& cookie,
                              const Account& caller)
{
    NsSession* target = session(account);
    if (!target || !m_callCookies)
        return false;
    target->sendLine("RNG " + std::to_string(sessionId) + " " +
                     m_callCookies->switchboardAddress() + " CKI " + cookie + " " + caller.email +
                     " " + caller.name);
    return true;
}

bool NotificationServer::isOnline(const std::string& account) const
{
    // Any registered session counts here, even before its first CHG. activeAccounts lists only
    // sessions that have set a status.
    return m_online.count(lowerCase(account)) != 0;
}

std::string NotificationServer::sessionStatus(const std::string& account) const
{
    auto it = m_online.find(lowerCase(account));
    return it == m_online.end() ? std::string() : it->second->status();
}

std::vector<std::string> NotificationServer::activeAccounts() const
{
    std::vector<std::string> list;
    for (const auto& [account, session] : m_online)
        if (!session->status().empty())
            list.push_back(account);
    return list;
}

void NotificationServer::reportStatus(const std::string& account, const std::string& status,
                                      bool first)
{
    // Without an events receiver, status reports are dropped.
    if (!m_events)
        return;
    if (first)
        m_events->firstStatus(account);
    m_events->statusChanged(account, status);
}

void NotificationServer::reportForwardAdd(const std::string& owner, const std::string& account)
{
    if (m_events)
        m_events->addedToForwardList(owner, account);
}
