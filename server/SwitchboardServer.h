// SwitchboardServer: chat sessions. Clients join with a cookie handed out by the notification
// server (USR after XFR, ANS after RNG), call others in, and relay MSG payloads. Built-in
// contacts take part through SwitchboardBots.
#pragma once

#include "LineConnection.h"
#include "Listener.h"

#include <QElapsedTimer>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Service;
class SwitchboardServer;

// What the built-in contacts do on a switchboard.
class SwitchboardBots
{
public:
    virtual ~SwitchboardBots() = default;
    virtual bool isBot(const std::string& account) const = 0;
    // A user called the bot into a session (the bot has joined).
    virtual void botCalled(int sessionId, const std::string& bot, const std::string& caller) = 0;
    // A user answered an invitation that the bot sent.
    virtual void userAnswered(int sessionId, const std::string& bot, const std::string& user) = 0;
    virtual void messageToBot(int sessionId, const std::string& bot, const std::string& from,
                              const std::string& payload) = 0;
};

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
    std::optional<std::size_t> payloadLength(std::string_view line, bool& bad) override;
    void handleCommand(const std::string& line, const std::string& payload) override;
    void handleDisconnect() override;

private:
    void handleUsr(const std::string& trid, const std::string& line);
    void handleAns(const std::string& trid, const std::string& line);
    void handleCal(const std::string& trid, const std::string& line);
    void handleMsg(const std::string& trid, const std::string& line, const std::string& payload);

    SwitchboardServer& m_server;
    std::string m_account;
    std::string m_name;
    int m_sessionId = 0;
};

class SwitchboardServer : public QObject
{
    Q_OBJECT
public:
    // Seconds a cookie stays usable.
    static constexpr int CookieSeconds = 120;
    // Unused "XFR SB" cookies one account may hold at once.
    static constexpr int MaxCallCookies = 64;

    explicit SwitchboardServer(Service& service);
    bool listen(quint16 port, QString* error);
    quint16 port() const { return m_listener.port(); }
    Service& service() { return m_service; }
    void setBots(SwitchboardBots* bots) { m_bots = bots; }
    SwitchboardBots* bots() const { return m_bots; }

    // Cookie for "USR" on a new session (the answer to "XFR SB"); empty when the account already
    // holds MaxCallCookies unused ones.
    std::string issueCallCookie(const std::string& account);
    // Checks and uses up a cookie: the session it opens (0 = a new one wanted) or -1.
    int takeCookie(const std::string& cookie, const std::string& account);

    int createSession();
    bool sessionExists(int id) const { return m_sessions.count(id) != 0; }
    // Invites account to a session: RNG through the notification server. False when the
    // account is not signed in.
    bool invite(int sessionId, const std::string& account, const std::string& caller);

    // Session membership and relaying.
    void join(int sessionId, SbConnection* member);
    void leave(int sessionId, SbConnection* member);
    void botJoin(int sessionId, const std::string& bot);
    void botLeave(int sessionId, const std::string& bot);
    // The bot sends a payload to every user in the session.
    void botSend(int sessionId, const std::string& bot, const std::string& payload);

    struct Session
    {
        std::vector<SbConnection*> members;
        std::vector<std::string> bots;
        std::vector<std::string> invited; // accounts with an outstanding invitation
        QElapsedTimer age;
    };
    Session* findSession(int id);

private:
    void prune();
    void forgetCallCookie(const std::string& account);

    Service& m_service;
    Listener m_listener;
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
