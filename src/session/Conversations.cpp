// SPDX-License-Identifier: GPL-2.0-or-later
// Conversations: each conversation's switchboard request and its time limit, and the routing of
// the notification server's switchboard replies and invitations to the conversations.
#include "session/Conversations.h"

#include "session/NotificationSession.h"
#include "session/SessionRules.h"

#include <algorithm>
#include <utility>

// Conversation

Conversation::Conversation(const std::string& ownAccount, const std::string& partner,
                           QObject* parent, const SwitchboardLimits& limits)
    : QObject(parent), m_session(new SwitchboardSession(ownAccount, partner, this, limits))
{
    // The timer is single-shot, so each request gets one time limit. A switchboard session that
    // opens in time stops it, which cancels the timeout.
    m_requestTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, &Conversation::requestTimedOut);
    connect(m_session, &SwitchboardSession::opened, &m_requestTimer, &QTimer::stop);
}

void Conversation::StartSession(const std::string& address, const std::string& auth, bool callMode)
{
    // std::exchange clears m_awaiting as it reads it. A switchboard that was asked for gets the
    // full m_timeoutMs again to open the conversation: with 30000 ms and a reply after 5000 ms,
    // the session still has 30000 ms. An invitation, which nobody awaited, stops any running timer
    // instead.
    if (std::exchange(m_awaiting, false))
        m_requestTimer.start(m_timeoutMs);
    else
        m_requestTimer.stop();
    m_session->StartSession(address, auth, callMode);
}

SwitchboardSession::Submitted Conversation::SubmitText(const std::string& latin1Text)
{
    const auto submitted = m_session->SubmitText(latin1Text);
    // Only a Held text turns into NeedsSwitchboard, and only after a request came to nothing and
    // while no session has started. Every other result passes through unchanged.
    if (submitted != SwitchboardSession::Submitted::Held || !m_requestFailed ||
        !WaitingForSwitchboard())
        return submitted;
    // Clearing the flag makes only the first held text ask again. Later texts stay Held until that
    // new request fails too.
    m_requestFailed = false;
    return SwitchboardSession::Submitted::NeedsSwitchboard;
}

void Conversation::SwitchboardRequested(std::int32_t transactionId, int timeoutMs)
{
    // m_timeoutMs is kept so that StartSession can give the handed-out switchboard the same limit
    // again.
    m_requestId = transactionId;
    m_awaiting = true;
    m_requestFailed = false;
    m_timeoutMs = timeoutMs;
    m_requestTimer.start(timeoutMs);
}

// This is the same state change as SwitchboardNotRequested. Only the signal differs, and either
// way the next held text asks again.
void Conversation::SwitchboardRefused(const std::string& code)
{
    m_awaiting = false;
    m_requestFailed = true;
    m_requestTimer.stop();
    emit refused(code);
}

void Conversation::SwitchboardNotRequested()
{
    m_awaiting = false;
    m_requestFailed = true;
    m_requestTimer.stop();
    emit notRequested();
}

void Conversation::requestTimedOut()
{
    // A session that is already open is left alone, even if the timer fires.
    if (m_session->SessionOpen())
        return;
    m_session->Abandon();
    m_awaiting = false;
    m_requestFailed = true;
    emit timedOut();
}

// Conversations

Conversations::Conversations(NotificationSession& notification, QObject* parent)
    : QObject(parent), m_notification(notification)
{
    // Replies reach a conversation only through these connections, matched by transaction id in
    // awaiting().
    connect(&notification, &NotificationSession::switchboardHandedOut, this,
            &Conversations::SwitchboardHandedOut);
    connect(&notification, &NotificationSession::switchboardRefused, this,
            &Conversations::SwitchboardRefused);
    // The invitation's last argument, the caller's name, is not used.
    connect(&notification, &NotificationSession::invitedToChat, this,
            [this](const std::string& sessionId, const std::string& address,
                   const std::string& auth, const std::string& email,
                   const std::string&) { InvitedToChat(sessionId, address, auth, email); });
    // A negative index leaves the last known status in place.
    connect(&notification, &NotificationSession::statusConfirmed, this, [this](int index) {
        // Another code leaves the status known before.
        if (index >= 0)
            m_confirmedStatus = index;
    });
}

// The conversations (children) leave their switchboards as they go.
Conversations::~Conversations() = default;

bool Conversations::MayStartConversation() const
{
    // This is computed once, on the first call.
    static const int invisible = rules::statusIndexOf("HDN");
    // Before any confirmation m_confirmedStatus is -1, so a conversation may start unless that
    // equals Invisible's index.
    return m_confirmedStatus != invisible;
}

Conversation* Conversations::Start(const std::string& partner)
{
    return MayStartConversation() ? add(partner) : nullptr;
}

Conversation* Conversations::add(const std::string& partner)
{
    // The conversation is a Qt child of this object. Only the stall limit is set; the other limits
    // keep their defaults.
    auto* conversation =
        new Conversation(m_notification.OwnAccount(), partner, this,
                         SwitchboardLimits{.stallLimit = m_notification.StallLimit()});
    // The lambda holds the raw pointer, which is why Close disconnects before deleting it.
    connect(conversation, &Conversation::switchboardNeeded, this,
            [this, conversation] { RequestSwitchboard(*conversation); });
    m_conversations.push_back(conversation);
    return conversation;
}

Conversation* Conversations::find(std::string_view partner) const
{
    // The search is linear, returning the first partner that rules::sameAddress matches.
    const auto found =
        std::find_if(m_conversations.begin(), m_conversations.end(), [&](const Conversation* c) {
            return rules::sameAddress(c->Partner(), partner);
        });
    return found != m_conversations.end() ? *found : nullptr;
}

Conversation* Conversations::awaiting(std::int32_t transactionId) const
{
    // A reply whose id no conversation awaits finds nothing and is dropped by the callers.
    const auto found =
        std::find_if(m_conversations.begin(), m_conversations.end(),
                     [&](const Conversation* c) { return c->Awaits(transactionId); });
    return found != m_conversations.end() ? *found : nullptr;
}

void Conversations::RequestSwitchboard(Conversation& conversation)
{
    // Signed out, the text stays in the window and nothing is sent; the next text after the
    // next sign-in asks again.
    if (!m_notification.Connected()) {
        // This marks the request failed, so the next text confirmed after sign-in asks again.
        conversation.SwitchboardNotRequested();
        return;
    }
    // The id the request goes out with.
    conversation.SwitchboardRequested(m_notification.TransactionId(),
                                      m_notification.ReplyTimeoutMs());
    m_notification.RequestSwitchboard();
}

void Conversations::Close(Conversation* conversation)
{
    // A pointer that is unknown or already closed is ignored, so closing twice does nothing.
    const auto found = std::find(m_conversations.begin(), m_conversations.end(), conversation);
    if (found == m_conversations.end())
        return;
    m_conversations.erase(found);
    // Disconnecting first stops any further switchboard requests from a conversation that is only
    // deleted later.
    disconnect(conversation, nullptr, this, nullptr);
    conversation->deleteLater();
}

void Conversations::CloseAll()
{
    // The list is emptied before the deletes, and each conversation is freed at once.
    for (Conversation* conversation : std::exchange(m_conversations, {}))
        delete conversation;
}

void Conversations::SessionEnded()
{
    // The status becomes unknown, so starting conversations is allowed again.
    m_confirmedStatus = -1;
    // Only conversations still awaiting a reply are told. Open sessions are left as they are.
    for (Conversation* conversation : m_conversations)
        if (conversation->AwaitingSwitchboard())
            conversation->SwitchboardNotRequested();
}

void Conversations::SwitchboardHandedOut(std::int32_t transactionId, const std::string& address,
                                         const std::string& auth)
{
    if (Conversation* conversation = awaiting(transactionId))
        conversation->StartSession(address, auth, true);
}

void Conversations::SwitchboardRefused(std::int32_t transactionId, const std::string& code)
{
    if (Conversation* conversation = awaiting(transactionId))
        conversation->SwitchboardRefused(code);
}

void Conversations::InvitedToChat(const std::string& sessionId, const std::string& address,
                                  const std::string& auth, const std::string& email)
{
    Conversation* conversation = find(email);
    if (!conversation) {
        // A server that keeps inviting from new addresses does not get to open conversations
        // without end.
        if (m_conversations.size() >= MaxInvitedConversations)
            return;
        conversation = add(email);
        emit invited(conversation);
    }
    // Answer mode: the authentication string is built from auth and the session id, and callMode
    // is false.
    conversation->StartSession(address, rules::answerAuthentication(auth, sessionId), false);
}
