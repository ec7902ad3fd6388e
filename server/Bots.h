// SPDX-License-Identifier: GPL-2.0-or-later
// Bots: built-in contacts that act, so one person alone can try every feature: an echo contact,
// a contact who adds the user and invites them to a chat, and a mail source.
#pragma once

#include "ServerRoles.h"

#include <QObject>
#include <QTimer>

#include <set>
#include <string>

class Store;

class Bots : public QObject, public SwitchboardBots, public PresenceEvents
{
    Q_OBJECT
public:
    // mailInterval: seconds between the mail source's notices.
    Bots(Store& store, BotPresence& presence, BotSessions& sessions, int mailInterval);
    ~Bots() override;

    bool isBot(const std::string& account) const override;
    void botCalled(int sessionId, const std::string& bot, const std::string& caller) override;
    void userAnswered(int sessionId, const std::string& bot, const std::string& user) override;
    void messageToBot(int sessionId, const std::string& bot, const std::string& from,
                      const std::string& payload) override;

    void firstStatus(const std::string& account) override;
    void statusChanged(const std::string& account, const std::string& status) override;
    void addedToForwardList(const std::string& owner, const std::string& account) override;

private:
    void addBack(const std::string& bot, const std::string& account);
    // Sends a typing notice now and the text a little later.
    void say(int sessionId, const std::string& bot, const std::string& utf8Text, int delayMs);
    void sendMail();

    Store& m_store;
    BotPresence& m_presence;
    BotSessions& m_sessions;
    std::set<std::string> m_invited; // accounts invited during their current sign-in
    QTimer m_mailTimer;
    int m_mailCounter = 0;
};
