// SPDX-License-Identifier: GPL-2.0-or-later
// ServerRoles: the narrow views the stand-in's servers and built-in contacts have of each other.
// Service wires them; nothing reaches another server except through one of these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Account;

// What the switchboard needs from the notification server: presence and invitations.
class PresenceDirectory
{
public:
    virtual ~PresenceDirectory() = default;
    // Whether watcher may see target's presence now (online, not hidden, not blocking watcher).
    virtual bool canSee(const Account& watcher, const Account& target) const = 0;
    // Whether account has a signed-in notification connection.
    virtual bool isOnline(const std::string& account) const = 0;
    // Sends "RNG" for a switchboard session to a signed-in account; false when it is not.
    virtual bool ring(const std::string& account, int sessionId, const std::string& cookie,
                      const Account& caller) = 0;
};

// What the notification server needs from the switchboard: cookies for "XFR SB".
class CallCookies
{
public:
    virtual ~CallCookies() = default;
    // A cookie for "USR" on a new session; empty when the account holds too many unused ones.
    virtual std::string issueCallCookie(const std::string& account) = 0;
    // "host:port" of the switchboard, as "XFR" and "RNG" give it.
    virtual std::string switchboardAddress() const = 0;
};

// Notification-server events the built-in contacts react to.
class PresenceEvents
{
public:
    virtual ~PresenceEvents() = default;
    // A session set its status for the first time since it signed in.
    virtual void firstStatus(const std::string& account) = 0;
    virtual void statusChanged(const std::string& account, const std::string& status) = 0;
    // owner put account on their forward list.
    virtual void addedToForwardList(const std::string& owner, const std::string& account) = 0;
};

// What the built-in contacts do on the notification server.
class BotPresence
{
public:
    virtual ~BotPresence() = default;
    virtual void setEvents(PresenceEvents* events) = 0;
    // A built-in contact's presence (empty = offline), announced to its watchers.
    virtual void setBotStatus(const std::string& account, const std::string& status) = 0;
    virtual bool isOnline(const std::string& account) const = 0;
    // The status a signed-in account set (empty before its first CHG or when offline).
    virtual std::string sessionStatus(const std::string& account) const = 0;
    // Signed-in accounts that have set a status.
    virtual std::vector<std::string> activeAccounts() const = 0;
    // "ADD 0 RL" / "REM 0 RL" to contact when owner's change touched contact's reverse list.
    virtual void notifyReverse(const Account& owner, const Account& contact, bool added,
                               int version) = 0;
    virtual bool sendNewMail(std::string_view account, std::string_view fromName,
                             std::string_view fromAddress, std::string_view subject) = 0;
};

// What the switchboard calls on the built-in contacts.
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

// What the built-in contacts do on the switchboard.
class BotSessions
{
public:
    virtual ~BotSessions() = default;
    virtual void setBots(SwitchboardBots* bots) = 0;
    virtual int createSession() = 0;
    virtual void botJoin(int sessionId, const std::string& bot) = 0;
    // Invites account (RNG); false when it is not signed in.
    virtual bool invite(int sessionId, const std::string& account, const std::string& caller) = 0;
    // The bot sends a payload to every user in the session.
    virtual void botSend(int sessionId, const std::string& bot, const std::string& payload) = 0;
};
