// SPDX-License-Identifier: GPL-2.0-or-later
// NotificationServer: sign-in with Passport tickets, contact lists, presence, challenges, mail
// notices and switchboard hand-outs. One NsSession per client connection.
#pragma once

#include "LineConnection.h"
#include "Listener.h"
#include "ServerRoles.h"
#include "Store.h"

#include <QTimer>

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

class NotificationServer;
class PassportRegistry;
struct ServiceOptions;

class NsSession : public LineConnection
{
    Q_OBJECT
public:
    NsSession(QTcpSocket* socket, QString tag, NotificationServer& server);

    bool signedIn() const { return m_state == State::SignedIn; }
    const std::string& account() const { return m_account; }
    // The status the client last set; empty before its first CHG.
    const std::string& status() const { return m_status; }
    const std::string& clientId() const { return m_clientId; }

    // Sends a challenge now.
    void challenge();
    // Remembers a challenge sent by other means (an admin raw line), so its answer is accepted.
    void expectChallenge(const std::string& text);
    // Another sign-in of the same account took over: "OUT OTH", close, no presence change.
    void replaced();
    // The service ends this session: "OUT SSD", then close.
    void endSession();

protected:
    framing::Payload payloadLength(const framing::Words& words) override;
    void handleCommand(const framing::Words& words, const std::string& payload) override;
    void handleDisconnect() override;

private:
    enum class State { Fresh, Versioned, Challenged, SignedIn, Gone };

    void handleLogin(const std::string& command, const std::string& trid,
                     const framing::Words& words);
    void handleUsr(const std::string& trid, const framing::Words& words);
    void signIn(const std::string& trid, Account& account, const std::string& ticket);
    void handleSyn(const std::string& trid, const framing::Words& words);
    void handleChg(const std::string& trid, const framing::Words& words);
    void handleAdd(const std::string& trid, const framing::Words& words);
    void handleRem(const std::string& trid, const framing::Words& words);
    void handleRea(const std::string& trid, const framing::Words& words);
    void handlePrivacy(const std::string& command, const std::string& trid,
                       const framing::Words& words);
    void handleQry(const std::string& trid, const framing::Words& words,
                   const std::string& payload);
    void handleXfr(const std::string& trid, const framing::Words& words);
    void sendError(ServerError code, const std::string& trid);
    void scheduleChallenge(int seconds);
    Account* self();

    NotificationServer& m_server;
    State m_state = State::Fresh;
    std::string m_account; // lower case
    std::string m_status;
    std::string m_clientId;
    std::string m_mspAuth;
    std::deque<std::string> m_challenges; // sent, not yet answered
    QTimer m_challengeTimer;
    QTimer m_answerDeadline;
};

class NotificationServer : public QObject, public PresenceDirectory, public BotPresence
{
    Q_OBJECT
public:
    // Seconds a client has to answer a challenge.
    static constexpr int AnswerSeconds = 50;

    NotificationServer(Store& store, PassportRegistry& passport, const ServiceOptions& options);
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_listener.port(); }
    void setSilentNew(bool on) { m_listener.setSilentNew(on); }
    void setCallCookies(CallCookies* cookies) { m_callCookies = cookies; }
    void setEvents(PresenceEvents* events) override { m_events = events; }

    Store& store() { return m_store; }
    PassportRegistry& passport() { return m_passport; }
    const ServiceOptions& options() const { return m_options; }
    CallCookies* callCookies() { return m_callCookies; }

    // The signed-in session of an account, or null.
    NsSession* session(std::string_view account);
    std::vector<NsSession*> sessions() const;

    // Presence as others may see it: the session's status, a built-in contact's, or empty.
    std::string statusOf(const Account& account) const;
    // The client id relayed after the name in ILN and NLN: what the session's last CHG carried,
    // else "0".
    std::string clientIdOf(const Account& account) const;

    // PresenceDirectory
    bool canSee(const Account& watcher, const Account& target) const override;
    bool isOnline(const std::string& account) const override;
    bool ring(const std::string& account, int sessionId, const std::string& cookie,
              const Account& caller) override;

    // Presence fan-out around a change of target: take a snapshot, make the change, announce.
    // With refresh, visible watchers get NLN even when they could see target before.
    struct Watchers
    {
        std::vector<std::pair<std::string, bool>> before; // watcher account, could see
    };
    Watchers watchers(const Account& target) const;
    void announce(const Account& target, const Watchers& watchers, bool refresh);

    // BotPresence
    void setBotStatus(const std::string& account, const std::string& status) override;
    std::string sessionStatus(const std::string& account) const override;
    std::vector<std::string> activeAccounts() const override;
    void notifyReverse(const Account& owner, const Account& contact, bool added,
                       int version) override;
    bool sendNewMail(std::string_view account, std::string_view fromName,
                     std::string_view fromAddress, std::string_view subject) override;

    // Sends raw text + CR LF to a signed-in account; false when it is not signed in.
    bool sendLine(std::string_view account, std::string_view line);

    void registerSession(NsSession* session);
    void unregisterSession(NsSession* session);

    // What sessions report, passed on to the events listener.
    void reportStatus(const std::string& account, const std::string& status, bool first);
    void reportForwardAdd(const std::string& owner, const std::string& account);

private:
    Store& m_store;
    PassportRegistry& m_passport;
    const ServiceOptions& m_options;
    CallCookies* m_callCookies = nullptr;
    PresenceEvents* m_events = nullptr;
    Listener m_listener;
    std::unordered_map<std::string, NsSession*> m_online;
    std::unordered_map<std::string, std::string> m_botStatus;
    int m_mailId = 1000;
};
