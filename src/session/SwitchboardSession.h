// SPDX-License-Identifier: GPL-2.0-or-later
// SwitchboardSession: one switchboard connection of a conversation, without widgets. It reads and
// frames what the switchboard sends, keeps the transaction ids and session flags, and reports
// through signals; the chat window shows what it reports.
#pragma once

#include "LineReader.h"
#include "platform/TClientSocket.h"

#include <QLoggingCategory>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// Every line sent and received on a switchboard, authentication strings masked; off by default.
Q_DECLARE_LOGGING_CATEGORY(lcSwitchboard)

// One conversation's switchboard, in call mode (USR then CAL) or answer mode (ANS). A new
// connection may follow a lost one; the transaction ids carry on across connections. Input is
// handled in slices of bounded work, so a flooding switchboard cannot hold the event loop.
// The bounds of one switchboard connection, given at construction.
struct SwitchboardLimits
{
    // How long what was sent may go unacknowledged before the connection counts as lost.
    std::chrono::milliseconds stallLimit = TClientSocket::DefaultStallLimit;
    // Most unsent output (bytes) before a switchboard that does not read counts as lost.
    qint64 maxPendingOutput = TClientSocket::DefaultMaxPendingOutput;
    // Input is handled sliceItems lines or blocks at a time, or for sliceTime at most, whichever
    // ends first; the rest waits, in order, for the next turn of the event loop.
    int sliceItems = 200;
    std::chrono::milliseconds sliceTime{20};
};

class SwitchboardSession : public QObject
{
    Q_OBJECT
public:
    SwitchboardSession(const std::string& ownAccount, const std::string& partner,
                       QObject* parent = nullptr, const SwitchboardLimits& limits = {});
    // Leaves the switchboard ("OUT") when still connected.
    ~SwitchboardSession() override;

    // What Enter in the input line came to.
    enum class Submitted {
        Sent,             // the conversation is open: the text went out
        Held,             // the text waits until the conversation opens (or opens again, when
                          // the connection was found gone while sending)
        NeedsSwitchboard, // held, and the lost conversation needs a new switchboard (asked once)
    };

    // Address is "host:port"; auth is the authentication string, followed in answer mode by a
    // space and the session id. Ignored while a connection is up (not while one is starting).
    void StartSession(const std::string& address, const std::string& auth, bool callMode);
    // The user confirmed a line (ISO 8859-1). A long one goes as several messages.
    Submitted SubmitText(const std::string& latin1Text);
    // Called once the conversation has opened: sends the held text when there is one. False
    // when nothing went out; a text the connection could not take stays pending.
    bool SendPendingText(const std::string& latin1Text);
    // A lost conversation (open once, not now) waits for a new switchboard again.
    void ReopenIfLost();
    // Writes "OUT" when connected; the connection stays until the server closes it.
    void Leave();
    // Gives up a switchboard that has not opened the conversation (it does not answer): the
    // connection goes, and the session waits for a switchboard again.
    void Abandon();

    // Session state, read-only.
    bool SessionStarted() const { return m_sessionStarted; } // false: waits for a switchboard
    bool SessionOpen() const { return m_sessionOpen; }       // the partner is in the session
    bool WasOpen() const { return m_wasOpen; }               // open at least once
    bool SendPending() const { return m_sendPending; }       // a typed text waits for the opening
    bool CallMode() const { return m_callMode; }
    bool Active() const { return SwSock->Active(); }
    bool Connecting() const { return SwSock->Connecting(); }
    std::int32_t TransactionId() const { return m_transactionId; }
    const std::string& AuthString() const { return m_authString; }
    const std::string& OwnAccount() const { return m_ownAccount; }
    const std::string& Partner() const { return m_partner; }
    // Received bytes not yet handed on (an incomplete line or block).
    std::size_t PendingBytes() const { return m_reader.buffered(); }
    // Hands bytes to the reader as if the connection had received them, then reads what is
    // complete, in slices as usual (the fuzz targets drive the reader this way, with no socket).
    void ReceiveBytes(std::string_view bytes);

signals:
    void connecting();                        // a connect to a switchboard has started
    void opened();                            // ANS or JOI: the partner is in the session
    void closed();                            // the connection ended (or broke the framing rules)
    void failed();                            // socket error, or an address that cannot be used
    void errorReply(const std::string& code); // a three-digit error reply
    void notDelivered();                      // NAK: a message (or part of one) did not arrive
    void textReceived(const std::string& latin1Text);
    void typingNotice();
    // Right after closed(): the switchboard acknowledged none of what was last sent within the
    // stall limit, so the last message may not have arrived.
    void stalled();

private:
    bool SendCommand(const std::string& command, const std::string& arguments, bool appendLineEnd);
    // Sends a typed text as one message, or as several when it is too long for one. False when
    // the connection is gone or was just dropped for unsent output: nothing of it was sent.
    bool sendTypedText(const std::string& latin1Text);
    void ProcessLine(const framing::Words& words);
    // A MSG command line and its payload.
    void ProcessMessage(const framing::Words& words, std::string_view payload);
    void SwSockConnect(TClientSocket* socket);
    void SwSockRead(TClientSocket* socket);
    void SwSockDisconnect(TClientSocket* socket);
    void SwSockError(TClientSocket* socket, int& ErrorCode);
    // Writes bytes that need no transaction id ("OUT"). False when nothing could be queued.
    bool sendRaw(std::string_view bytes);
    // Ends the connection after a framing violation.
    void dropConnection();

    // The reader: one slice of bounded work, and the next one posted to the event loop.
    enum class Step { Handled, NoInput, Dropped };
    void readSlice();
    void scheduleSlice();
    // Hands on the next complete line or block, reading from the socket when none is buffered.
    // frame is the slice's storage for it.
    Step handleNext(framing::LineReader::Frame& frame);
    // The server closed while input was still waiting: reports it once that input is handled.
    void finishClose();

    TClientSocket* SwSock;
    // Lines, and MSG blocks framed by the length in their fourth word.
    framing::LineReader m_reader;
    std::int32_t m_transactionId = 1;
    std::string m_authString;
    std::string m_ownAccount;
    std::string m_partner;
    bool m_callMode = false;
    bool m_sessionStarted = false;
    bool m_sessionOpen = false;
    bool m_wasOpen = false;
    bool m_sendPending = false;
    int m_sliceItems;
    std::chrono::milliseconds m_sliceTime;
    bool m_sliceScheduled = false;
    bool m_closePending = false; // disconnected; closed() follows the input still waiting
    bool m_stalled = false;      // the connection ended by the stall limit; said with closed()
};
