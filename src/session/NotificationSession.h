// SPDX-License-Identifier: GPL-2.0-or-later
// NotificationSession: the notification server connection without widgets: the two sockets (the
// dispatch server, then the one it redirects to), the line framing, transaction ids, sign-in and
// the Passport exchange, the line dispatcher, and the contact store it keeps up to date. What
// waits on the user goes through UserPrompts; what a window shows is announced by signals.
#pragma once

#include "Framing.h"
#include "platform/TClientSocket.h"
#include "session/ContactStore.h"
#include "session/PassportLogin.h"
#include "session/SessionSettings.h"

#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

class UserPrompts;

Q_DECLARE_LOGGING_CATEGORY(lcNotification)

class NotificationSession : public QObject
{
    Q_OBJECT
public:
    // prompts must outlive the session; settings say where it connects and how long it waits.
    NotificationSession(UserPrompts& prompts, const SessionSettings& settings,
                        QObject* parent = nullptr);
    ~NotificationSession() override;

    // Waits on top of each other (prompts, the login) that the session lets its input open; at
    // this many it reads nothing more until one of them ends.
    static constexpr int MaxNestedLoops = 16;
    const SessionSettings& Settings() const { return m_settings; }

    // Where the session is: Idle (no connection; signing in may start), SigningIn (from the
    // dispatch connect to the first status confirmation), SignedIn. Any end of the session, or
    // failure, goes back to Idle through ReportSessionError, once.
    enum class Phase { Idle, SigningIn, SignedIn };
    Phase CurrentPhase() const { return m_phase; }
    bool SignedIn() const { return m_phase == Phase::SignedIn; }
    // The connection to the server is open: the user's commands can go out.
    bool Connected() const { return activeSocket()->Active(); }

    // Longest wait, in milliseconds, for the server's answer (SessionSettings::replyTimeout).
    int ReplyTimeoutMs() const { return int(m_settings.replyTimeout.count()); }
    std::chrono::milliseconds StallLimit() const { return m_settings.stallLimit; }

    // The id the next command takes.
    std::int32_t TransactionId() const { return m_transactionId; }
    // "LST" lines still expected since "SYN" announced them.
    std::int32_t PendingLists() const { return m_pendingLists; }

    // The account signing in or signed in, and its display name as the server gave it or as the
    // user changed it.
    const std::string& OwnAccount() const { return m_ownAccount; }
    const std::string& OwnDisplayName() const { return m_ownDisplayName; }

    // The contact list, in display order.
    TListItems& Contacts() { return m_contacts; }
    // Whether the address is on the user's block list as far as this session knows: from the
    // list lines, the user's own block-list changes and the server's confirmations.
    bool OnBlockList(std::string_view email) const { return m_blocked.contains(email); }
    // Most addresses remembered on the block list; more are not tracked.
    static constexpr std::size_t MaxBlockedAddresses = 100000;
    // Whether an address without a row has the user in their list as far as this session knows:
    // from the list lines, the server's "ADD"/"REM" of the reverse list and the rows deleted, so
    // that a contact deleted and added again gets the reverse-list bit back (the server does not
    // send it again). A row holds the bit itself.
    bool OnReverseList(std::string_view email) const { return m_reverse.contains(email); }
    // Most addresses remembered on the reverse list; more are not tracked.
    static constexpr std::size_t MaxReverseAddresses = 100000;
    // Whether a "From:" line of a mail notification is shown.
    void SetNewMailNotices(bool shown) { m_newMailNotices = shown; }

    // Starts a sign-in from closed connections: ids from 1, the dispatch server on ClientSocket1.
    void SignIn(const std::string& account, const std::string& password);
    // The window is closing: a login wait ends, and the server is told when connected. The
    // session takes no input any more.
    void SignOut();
    // Closes both sockets without an event.
    void CloseConnections();
    bool Closed() const { return m_closed; }

    // Socket events (connected to both sockets; ClientSocket1 has no disconnect handler).
    void ClientSocket1Connect(TClientSocket* socket);
    void ClientSocket1Read(TClientSocket* socket);
    void ClientSocket1Error(TClientSocket* socket, int& ErrorCode);
    void ClientSocket2Disconnect(TClientSocket* socket);
    // Ends the session with a message to the user.
    void ReportSessionError(const std::string& message);

    void SendCommand(const std::string& command, const std::string& arguments, bool appendLineEnd);
    // "CHG <id> <code> <client id>": the user's status; code is one of protocol::StatusCodes.
    void SendStatus(std::string_view code);
    void ProcessLine(const std::string& line);

    // What the user does
    void SetStatus(int index);
    void AddContact(const std::string& text);
    void ChangeDisplayName(const std::string& text);
    void AddContactItem(const std::string& email, const std::string& name, std::int32_t bits);
    void BlockContact(const TListItem* item);
    void UnblockContact(const TListItem* item);
    // Asks, then deletes the contact of item (found again by address after the question).
    void DeleteContact(const TListItem* item);
    void RequestSwitchboard();

    // A wait of the window's own (a box) opens or ends: counted with the session's own, so that
    // the input stays bounded.
    void BeginNestedWait();
    void EndNestedWait();

signals:
    // The session ended or failed, after the user was told; sign-in may start again.
    void sessionFailed();
    // "SYN" told how many list lines come: the list is being synchronised.
    void listSyncStarted();
    // The server confirmed the user's status; index into the selector, -1 for another code.
    void statusConfirmed(int index);
    // The server handed out a switchboard for a chat the user asked for.
    void switchboardHandedOut(const std::string& address, const std::string& auth);
    // The server refused a switchboard the user asked for; code is its three digits.
    void switchboardRefused(const std::string& code);
    // Someone invites the user to a chat on a switchboard.
    void invitedToChat(const std::string& sessionId, const std::string& address,
                       const std::string& auth, const std::string& email, const std::string& name);

private:
    // Branches of ProcessLine, one per prefix.
    void ProcessVER(const std::string& line);
    void ProcessCVR(const std::string& line);
    void ProcessXFR(const std::string& line);
    void ProcessUSR(const std::string& line);
    void Process911(const std::string& line);
    void ProcessOUT(const std::string& line);
    void ProcessSYN(const std::string& line);
    void ProcessLST(const std::string& line);
    void ProcessCHL(const std::string& line);
    void ProcessILN(const std::string& line);
    void ProcessFLN(const std::string& line);
    void ProcessNLN(const std::string& line);
    void ProcessRNG(const std::string& line);
    void ProcessCHG(const std::string& line);
    void ProcessADD(const std::string& line);
    void ProcessREM(const std::string& line);
    void ProcessNOT(const std::string& line);
    void ProcessInb(const std::string& line);
    void ProcessFro(const std::string& line);
    // A three-digit error reply other than 911.
    void ProcessError(const std::string& line);

    // A command of the user's (or a sign-in step) whose error reply is to be said; the last one
    // sent is transactionId - 1.
    void trackLastCommand(std::string command, std::string list, std::string subject,
                          bool signIn = false);
    // An answer to a step is awaited: the reply timer runs (not while a prompt is open).
    void expectReply();
    void updateReplyTimer();
    void replyTimedOut();

    void SetContactPresence(const std::string& email, const std::string& name,
                            const std::string& code);
    void AskReverseAdd(const std::string& email, const std::string& name);
    // Tells the user, once per list, how many contacts the full list left out.
    void TellContactsLeftOut();
    void SetOnBlockList(const std::string& email, bool blocked);
    void SetOnReverseList(const std::string& email, bool listed);
    // The allow and block lists exclude each other: an address on the block list leaves it
    // before it is allowed again.
    void LeaveBlockList(const std::string& email);
    // The Passport exchange started by "USR ... TWN S" ended.
    void passportTicketReceived(const std::string& ticket);
    void passportFailed(const std::string& message);
    // The sign-in the Passport exchange was started for is over, or another one has started.
    bool passportStale() const;

    TClientSocket* activeSocket() const { return m_useFirstSocket ? m_socket1 : m_socket2; }
    // The sign-off: the bare "OUT" with no transaction id, which servers take as the client
    // leaving (some fail on "OUT <id>").
    void SendSignOff();
    const char* socketName(const TClientSocket* socket) const;
    // Ends the connection after a framing violation and reports the lost session.
    void dropConnection(TClientSocket* socket);
    // A nested wait has ended: input held back while too many were open is read again.
    void nestedLoopEnded();
    // Queues the reader for the next turn of the event loop (once).
    void queueNextSlice();

    struct TrackedCommand
    {
        std::string command, list, subject;
        bool signIn = false;
    };
    // By transaction id; bounded, the oldest going first.
    std::map<std::int32_t, TrackedCommand> m_tracked;
    static constexpr std::size_t MaxTrackedCommands = 64;
    Phase m_phase = Phase::Idle;
    const SessionSettings m_settings;
    QTimer m_replyTimer;
    bool m_awaitingReply = false;
    bool m_endReported = false; // this session's end was reported: later ends are the same one

    UserPrompts& m_prompts;
    TClientSocket* m_socket1;
    TClientSocket* m_socket2;
    TListItems m_contacts;
    std::set<std::string, std::less<>> m_blocked; // addresses on the block list
    std::set<std::string, std::less<>> m_reverse; // on the reverse list, without a row
    framing::LineBuffer m_receiveBuffer;
    std::string m_ownAccount;
    std::string m_ownDisplayName;
    std::string m_password;
    std::int32_t m_transactionId = 1;
    std::int32_t m_pendingLists = 0;
    std::int64_t m_contactsLeftOut = 0; // addresses the full list did not take since "SYN"
    bool m_leftOutTold = false;
    bool m_useFirstSocket = true;
    bool m_newMailNotices = false;
    bool m_closed = false;
    PassportLogin m_passport;
    std::uint32_t m_signIns = 0; // sign-ins started, so a login wait knows when it is stale
    std::uint32_t m_passportSignIn = 0;              // the sign-in the exchange was started for
    const TClientSocket* m_passportSocket = nullptr; // and the connection it was started on
    int m_nestedLoops = 0;       // prompts and login waits now open, one inside the other
    bool m_readHeld = false;     // a read was left undone because m_nestedLoops was at the limit
    bool m_sliceQueued = false;  // the reader goes on at the next turn of the event loop
    int m_redirections = 0;      // "XFR ... NS" followed since the sign-in started
};
