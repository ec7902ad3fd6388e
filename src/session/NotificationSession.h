// SPDX-License-Identifier: GPL-2.0-or-later
// NotificationSession: the notification server connection without widgets: the two sockets (the
// dispatch server, then the one it redirects to), the line framing, transaction ids, sign-in and
// the Passport exchange, the line dispatcher, the keep-alive, and the contact list it keeps up to
// date. It never waits on the user: questions and notices are signals, and the answers come back
// by methods.
#pragma once

#include "Framing.h"
#include "LineReader.h"
#include "platform/TClientSocket.h"
#include "session/ContactList.h"
#include "session/PassportLogin.h"
#include "session/Reconnection.h"
#include "session/SessionSettings.h"

#include <QLoggingCategory>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

Q_DECLARE_LOGGING_CATEGORY(lcNotification)

class NotificationSession : public QObject
{
    Q_OBJECT
public:
    // settings say where it connects and how long it waits.
    explicit NotificationSession(const SessionSettings& settings, QObject* parent = nullptr);
    ~NotificationSession() override;

    // Questions and notices the user has not answered or dismissed yet; at this many the
    // session reads nothing more from its socket until one of them is answered.
    static constexpr int MaxOpenPrompts = 16;
    int OpenPrompts() const { return int(m_questions.size()) + m_openNotices; }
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

    // The contact list, in the order of addition; its signals tell every change.
    ContactList& Contacts() { return m_contacts; }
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
    // The first status is Invisible.
    void SignIn(const std::string& account, const std::string& password);
    // The same after a lost connection: the first status is the one at statusIndex of the
    // selector (Invisible for none), and a loss again ends without a box (connectionLost).
    void SignInAgain(const std::string& account, const std::string& password, int statusIndex);
    // This sign-in follows a lost connection (SignInAgain).
    bool SigningInAgain() const { return m_signingInAgain; }
    // The window is closing: a login wait ends, and the server is told when connected. The
    // session takes no input any more.
    void SignOut();
    // Closes both sockets without an event.
    void CloseConnections();
    bool Closed() const { return m_closed; }

    // Socket events (connected to both sockets; ClientSocket1 has no disconnect handler).
    void ClientSocket1Connect(TClientSocket* socket);
    void ClientSocket1Read(TClientSocket* socket);
    // Hands bytes to the reader as if the active connection had received them, then reads what
    // is complete, in slices as usual (the fuzz target drives the reader this way, with no
    // socket, and tests hand it input in pieces of their choosing).
    void ReceiveBytes(std::string_view bytes);
    void ClientSocket1Error(TClientSocket* socket, int& ErrorCode);
    void ClientSocket2Disconnect(TClientSocket* socket);
    // Ends the session: with a message to the user, or, for a lost connection that is to be
    // signed in again (rules::signsInAgainAfter), quietly with connectionLost.
    void ReportSessionError(const std::string& message, SessionEnd end = SessionEnd::Failure);

    void SendCommand(const std::string& command, const std::string& arguments, bool appendLineEnd);
    // "CHG <id> <code> <client id>": the user's status; code is one of protocol::StatusCodes.
    void SendStatus(std::string_view code);
    void ProcessLine(const std::string& line);

    // What the user does
    void SetStatus(int index);
    void AddContact(const std::string& text);
    void ChangeDisplayName(const std::string& text);
    void AddContactItem(const std::string& email, const std::string& name, std::int32_t bits);
    // The contact with this address leaves the allow list for the block list, or back; nothing
    // for an address not in the list.
    void BlockContact(const std::string& email);
    void UnblockContact(const std::string& email);
    // Asks (deleteConfirmationAsked) whether to delete the contact with this address;
    // AnswerDelete acts.
    void DeleteContact(const std::string& email);
    // "XFR <id> SB": asks for a switchboard, with the transaction id TransactionId() gave before
    // the call; nothing while signed out.
    void RequestSwitchboard();

    // The user's answers, each to the oldest open question about that address. An answer to a
    // question of a session that has ended since (or was signed out, or a new sign-in started)
    // is dropped; one that matches no open question is ignored.
    // add: true adds them back (forward and allow lists), false blocks them.
    void AnswerReverseAdd(const std::string& email, bool add);
    // confirmed: deletes the contact as it is now, with the list bits it had when asked.
    void AnswerDelete(const std::string& email, bool confirmed);
    // Whether a question about this address is still open and its answer would act: its session
    // goes on, and the contact to delete is still in the list. A box not shown yet is dropped
    // when this turns false.
    bool ReverseAddStillAsked(const std::string& email) const;
    bool DeleteStillAsked(const std::string& email) const;
    // The box of failureReported was dismissed: the list is emptied and sessionFailed follows.
    void FailureAcknowledged();
    // The box of a commandRefused, mailNotice or notice was dismissed.
    void NoticeClosed();

signals:
    // Someone added the user to their list: AnswerReverseAdd says whether to add them back.
    // name is their display name, decoded (Latin-1).
    void reverseAddAsked(const std::string& email, const std::string& name);
    // The user asked to delete a contact: AnswerDelete says whether to go on.
    void deleteConfirmationAsked(const std::string& email);
    // The session failed or ended, message says why (Latin-1); FailureAcknowledged once read.
    void failureReported(const std::string& message);
    // The server refused one of the user's commands; message names it and the code (Latin-1).
    // The session goes on. NoticeClosed once read, as for the two below.
    void commandRefused(const std::string& message);
    // A mail notice (unread count or new mail), as its whole text (Latin-1).
    void mailNotice(const std::string& text);
    // Any other information for the user (Latin-1).
    void notice(const std::string& text);
    // The session ended or failed, after the user was told; sign-in may start again.
    void sessionFailed();
    // The connection was lost and is to be signed in again: no box, the list is already empty,
    // and sessionFailed follows at once.
    void connectionLost(SessionEnd end);
    // "SYN" told how many list lines come: the list is being synchronised.
    void listSyncStarted();
    // The server confirmed the user's status; index into the selector, -1 for another code.
    void statusConfirmed(int index);
    // The server handed out a switchboard in answer to the "XFR" sent with transactionId.
    void switchboardHandedOut(std::int32_t transactionId, const std::string& address,
                              const std::string& auth);
    // The server refused the switchboard asked for with transactionId; code is its three digits.
    void switchboardRefused(std::int32_t transactionId, const std::string& code);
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
    // A line of a "MSG" payload: the mail notices are read from its header lines.
    void ProcessPayloadLine(const std::string& line);
    // A three-digit error reply other than 911.
    void ProcessError(const std::string& line);

    // A command of the user's (or a sign-in step) whose error reply is to be said; the last one
    // sent is transactionId - 1.
    void trackLastCommand(std::string command, std::string list, std::string subject,
                          bool signIn = false);
    // An answer to a step is awaited: the reply timer runs (not while a question or notice is
    // open).
    void expectReply();
    void updateReplyTimer();
    void replyTimedOut();
    // Keep-alive: input came (the silence starts again), the silence lasted (a "PNG" goes out),
    // nothing answered it.
    void inputArrived();
    void sendKeepAlive();
    void keepAliveUnanswered();
    void stopKeepAlive();
    // A sign-in from closed connections whose first status is initialStatus.
    void startSignIn(const std::string& account, const std::string& password,
                     std::string_view initialStatus, bool again);

    void SetContactPresence(const std::string& email, const std::string& name,
                            const std::string& code);
    // fromList: asked for a list line, which counts as handled once the question is answered.
    void AskReverseAdd(const std::string& email, const std::string& name, bool fromList);
    // A list line ("LST") is handled: the last one sends the initial status.
    void listLineDone();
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
    // A question or notice was opened (the list is put in order for the user to see) or
    // closed (input held back while too many were open is read again).
    void promptOpened();
    void promptClosed();
    // Emits a notice signal, counting the box it opens.
    void tell(void (NotificationSession::*signal)(const std::string&), const std::string& text);
    // The session they belong to has ended: open questions become stale (their answers will be
    // dropped), and a failure not yet acknowledged no longer empties the list.
    void dropOpenQuestions();
    // Queues the reader for the next turn of the event loop (once).
    void queueNextSlice();
    // Forgets all input not handled yet: what the reader holds and the rest of a payload.
    void clearInput();
    // Takes the next line of the payload being read into line; false once it is all read.
    bool takePayloadLine(std::string& line);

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
    QTimer m_idleTimer;      // since input last came, while signed in
    QTimer m_keepAliveTimer; // since "PNG" went out
    std::string m_initialStatus = "HDN";
    bool m_signingInAgain = false;
    bool m_awaitingReply = false;
    bool m_endReported = false; // this session's end was reported: later ends are the same one

    TClientSocket* m_socket1;
    TClientSocket* m_socket2;
    ContactList m_contacts;
    std::set<std::string, std::less<>> m_blocked; // addresses on the block list
    std::set<std::string, std::less<>> m_reverse; // on the reverse list, without a row
    // Frames the input: "MSG" payloads by their length, "NOT" payloads dropped as they arrive.
    framing::LineReader m_reader;
    // The payload of the last "MSG" handed over, read line by line (so that the hold on open
    // questions and the read slices apply to its lines), and where its next line starts.
    std::string m_payload;
    std::size_t m_payloadPos = 0;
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
    struct OpenQuestion
    {
        enum class Kind { ReverseAdd, Delete } kind;
        std::string email;
        std::string name;      // reverse-add: as the server sent it; delete: the row's caption
        std::int32_t bits = 0; // delete: the row's list bits when asked
        bool fromList = false; // reverse-add raised by a list line
        bool stale = false;    // its session has ended: the answer is dropped
    };
    // Open questions, oldest first; those the server raises are bounded by MaxOpenPrompts.
    std::deque<OpenQuestion> m_questions;
    // Takes the oldest open question of this kind about email out, counted as answered.
    std::optional<OpenQuestion> takeQuestion(OpenQuestion::Kind kind, const std::string& email);
    int m_openNotices = 0;              // notice and failure boxes not yet dismissed
    bool m_failurePending = false;      // this session's failure waits to be acknowledged
    std::uint32_t m_passportSignIn = 0; // the sign-in the exchange was started for
    const TClientSocket* m_passportSocket = nullptr; // and the connection it was started on
    bool m_sliceQueued = false;  // the reader goes on at the next turn of the event loop
    int m_redirections = 0;      // "XFR ... NS" followed since the sign-in started
};
