// SPDX-License-Identifier: GPL-2.0-or-later
// Conversations: the user's conversations and their switchboard sessions, the switchboards asked
// of the notification server for them (matched to their replies by transaction id, with a time
// limit), the invitations taken, and whether a new conversation may start.
#pragma once

#include "platform/TClientSocket.h"
#include "session/SwitchboardSession.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NotificationSession;

// One conversation with one partner: its switchboard session, and the switchboard asked for it.
// A request that comes to nothing (refused, not answered in time, not sent at all) is asked
// again by the next text the user confirms.
class Conversation : public QObject
{
    Q_OBJECT
public:
    // limits: the bounds of its switchboard connections.
    Conversation(const std::string& ownAccount, const std::string& partner,
                 QObject* parent = nullptr, const SwitchboardLimits& limits = {});

    SwitchboardSession& session() { return *m_session; }
    const SwitchboardSession& session() const { return *m_session; }
    const std::string& Partner() const { return m_session->Partner(); }

    // Connects to the switchboard at address ("host:port"); auth is the authentication string,
    // followed in answer mode by a space and the session id. Ignored while a connection is up.
    // The switchboard asked for gets as long again to open the conversation.
    void StartSession(const std::string& address, const std::string& auth, bool callMode);
    // No switchboard has been assigned yet (or a new one is needed).
    bool WaitingForSwitchboard() const { return !m_session->SessionStarted(); }
    // A switchboard asked for is still expected.
    bool AwaitingSwitchboard() const { return m_awaiting && WaitingForSwitchboard(); }
    // The request awaited was sent with this transaction id.
    bool Awaits(std::int32_t transactionId) const
    {
        return AwaitingSwitchboard() && m_requestId == transactionId;
    }
    // The user confirmed a line: as SwitchboardSession::SubmitText, except that a held text
    // after a request that came to nothing needs a switchboard again (ask with
    // AskForSwitchboard).
    SwitchboardSession::Submitted SubmitText(const std::string& latin1Text);
    // The conversation needs a switchboard: switchboardNeeded() tells whoever asks for it.
    void AskForSwitchboard() { emit switchboardNeeded(); }
    // A conversation that had been open and is lost waits for a new switchboard again.
    void ReopenIfLost() { m_session->ReopenIfLost(); }
    // Writes "OUT" when connected.
    void Leave() { m_session->Leave(); }

    // The request's course, as Conversations sees it.
    // Asked with transactionId: the switchboard is awaited for timeoutMs at most.
    void SwitchboardRequested(std::int32_t transactionId, int timeoutMs);
    // The server refused it with this code (three digits).
    void SwitchboardRefused(const std::string& code);
    // No switchboard could be asked for (signed out), or the request was lost with the
    // notification session: nothing is waited for.
    void SwitchboardNotRequested();

signals:
    void switchboardNeeded();
    void refused(const std::string& code);
    // No switchboard came, or the one handed out did not open the conversation, in time; the
    // connection to it is given up.
    void timedOut();
    void notRequested();

private:
    void requestTimedOut();

    SwitchboardSession* m_session;
    QTimer m_requestTimer;
    std::int32_t m_requestId = 0;
    bool m_awaiting = false;
    bool m_requestFailed = false; // the last request came to nothing: the next text asks again
    int m_timeoutMs = 0;
};

// Owns the conversations. Asks the notification session for switchboards, gives each
// "XFR ... SB" reply and each refusal to the conversation whose request it answers (a reply that
// answers none is dropped), and opens conversations for invitations ("RNG"), a bounded number of
// them for new callers. No new conversation starts while the server has the user Invisible.
class Conversations : public QObject
{
    Q_OBJECT
public:
    // notification must outlive this object.
    explicit Conversations(NotificationSession& notification, QObject* parent = nullptr);
    ~Conversations() override;

    // Conversations beyond which an invitation from a new address is dropped.
    static constexpr std::size_t MaxInvitedConversations = 64;

    // Whether a new conversation may start: not while the status the server last confirmed is
    // Invisible.
    bool MayStartConversation() const;
    // A new conversation with partner, for the user; null when none may start.
    Conversation* Start(const std::string& partner);
    // Asks for a switchboard for conversation, which then waits for it; nothing is sent while
    // signed out.
    void RequestSwitchboard(Conversation& conversation);
    // The conversation's window went: it leaves its switchboard as it goes, after the caller
    // has returned to the event loop.
    void Close(Conversation* conversation);
    // Frees every conversation now, leaving the switchboards.
    void CloseAll();
    // The notification session ended: no switchboard asked for is coming any more.
    void SessionEnded();
    std::size_t Count() const { return m_conversations.size(); }

signals:
    // A conversation opened by an invitation, announced before it starts connecting.
    void invited(Conversation* conversation);

private:
    Conversation* add(const std::string& partner);
    Conversation* find(std::string_view partner) const;
    Conversation* awaiting(std::int32_t transactionId) const;
    void SwitchboardHandedOut(std::int32_t transactionId, const std::string& address,
                              const std::string& auth);
    void SwitchboardRefused(std::int32_t transactionId, const std::string& code);
    void InvitedToChat(const std::string& sessionId, const std::string& address,
                       const std::string& auth, const std::string& email);

    NotificationSession& m_notification;
    std::vector<Conversation*> m_conversations; // children, in the order they opened
    int m_confirmedStatus = -1; // selector index of the status last confirmed; -1: none
};
