// SPDX-License-Identifier: GPL-2.0-or-later
// SwitchboardServer: chat sessions. Clients join with a cookie handed out by the notification
// server (USR after XFR, ANS after RNG), call others in, and relay MSG payloads. Built-in
// contacts take part through SwitchboardBots.
#pragma once

#include "LineConnection.h"
#include "Listener.h"
#include "ServerErrors.h"
#include "ServerRoles.h"

#include <QElapsedTimer>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Store;
class SwitchboardServer;
struct ServiceOptions;

class SbConnection : public LineConnection
{
    Q_OBJECT
public:
    SbConnection(QTcpSocket* socket, QString tag, SwitchboardServer& server);
    const std::string& account() const { return m_account; }
    const std::string& name() const { return m_name; }
    int sessionId() const { return m_sessionId; }
    void setSessionId(int id) { m_sessionId = id; }

protected:
    framing::Payload payloadLength(const framing::Words& words) override;
    void handleCommand(const framing::Words& words, const std::string& payload) override;
    void handleDisconnect() override;

private:
    void handleUsr(const std::string& trid, const framing::Words& words);
    void handleAns(const std::string& trid, const framing::Words& words);
    void handleCal(const std::string& trid, const framing::Words& words);
    void handleMsg(const std::string& trid, const framing::Words& words,
                   const std::string& payload);
    void sendError(ServerError code, const std::string& trid);

    SwitchboardServer& m_server;
    std::string m_account;
    std::string m_name;
    int m_sessionId = 0;
};

class SwitchboardServer : public QObject, public CallCookies, public BotSessions
{
    Q_OBJECT
public:
    // Seconds a cookie stays usable.
    static constexpr int CookieSeconds = 120;
    // Unused "XFR SB" cookies one account may hold at once.
    static constexpr int MaxCallCookies = 64;

    SwitchboardServer(Store& store, const ServiceOptions& options);
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_listener.port(); }
    void setSilentNew(bool on) { m_listener.setSilentNew(on); }
    void setPresence(PresenceDirectory* presence) { m_presence = presence; }
    void setBots(SwitchboardBots* bots) override { m_bots = bots; }
    SwitchboardBots* bots() const { return m_bots; }
    PresenceDirectory* presence() const { return m_presence; }
    Store& store() { return m_store; }
    const ServiceOptions& options() const { return m_options; }

    // CallCookies
    std::string issueCallCookie(const std::string& account) override;
    std::string switchboardAddress() const override;
    // Checks and uses up a cookie: the session it opens (0 = a new one wanted) or -1.
    int takeCookie(const std::string& cookie, const std::string& account);

    int createSession() override;
    bool sessionExists(int id) const { return m_sessions.count(id) != 0; }
    // Invites account to a session: RNG through the notification server. False when the
    // account is not signed in.
    bool invite(int sessionId, const std::string& account, const std::string& caller) override;

    // Session membership and relaying.
    void join(int sessionId, SbConnection* member);
    void leave(int sessionId, SbConnection* member);
    void botJoin(int sessionId, const std::string& bot) override;
    void botLeave(int sessionId, const std::string& bot);
    // The bot sends a payload to every user in the session.
    void botSend(int sessionId, const std::string& bot, const std::string& payload) override;

    struct Session
    {
        std::vector<SbConnection*> members;
        std::vector<std::string> bots;
        std::vector<std::string> invited; // accounts with an outstanding invitation
        QElapsedTimer age;
    };
    Session* findSession(int id);
    // Drops every switchboard connection of account at once, without a word (as a lost network
    // would); returns how many.
    int cut(const std::string& account);

private:
    void prune();
    void forgetCallCookie(const std::string& account);

    Store& m_store;
    const ServiceOptions& m_options;
    Listener m_listener;
    PresenceDirectory* m_presence = nullptr;
    SwitchboardBots* m_bots = nullptr;
    int m_nextSession = 11752013;
    struct Cookie
    {
        std::string account;
        int sessionId;
        long long expires;
    };
    std::unordered_map<std::string, Cookie> m_cookies;
    std::unordered_map<std::string, int> m_callCookies; // unused call cookies per account
    std::map<int, Session> m_sessions;
    QTimer m_pruneTimer;
};
