// SPDX-License-Identifier: GPL-2.0-or-later
// SwitchboardSession: the switchboard connection, its reader and its session flags.
#include "session/SwitchboardSession.h"

#include "UUtils.h"
#include "session/SessionRules.h"

#include <QElapsedTimer>

#include <algorithm>
#include <string_view>
#include <utility>

Q_LOGGING_CATEGORY(lcSwitchboard, "tandril.switchboard", QtWarningMsg)

namespace {

// The command line of what is sent or received, without its line end and without the payload
// of a MSG, the authentication string masked.
QByteArray traced(std::string_view bytes)
{
    const std::size_t end = bytes.find_first_of("\r\n");
    const std::string line = rules::redactLine(bytes.substr(0, end));
    return QByteArray(line.data(), qsizetype(line.size()));
}

// What follows a switchboard line: a line starting with "MSG" carries a block of the length in
// its fourth word, which must be plain decimal within the payload limit.
framing::Payload payloadOf(const framing::Words& words)
{
    if (words.line().substr(0, 3) != "MSG")
        return framing::Payload::none();
    const auto length = framing::parseLength(words.trimmed(4));
    return length ? framing::Payload::bytes(*length) : framing::Payload::bad();
}

} // namespace

SwitchboardSession::SwitchboardSession(const std::string& ownAccount, const std::string& partner,
                                       QObject* parent, const SwitchboardLimits& limits)
    : QObject(parent), SwSock(new TClientSocket(this, limits.stallLimit)), m_reader(&payloadOf),
      m_ownAccount(ownAccount), m_partner(partner), m_sliceItems(std::max(1, limits.sliceItems)),
      m_sliceTime(limits.sliceTime)
{
    SwSock->setMaxPendingOutput(limits.maxPendingOutput);
    connect(SwSock, &TClientSocket::OnConnect, this, &SwitchboardSession::SwSockConnect);
    connect(SwSock, &TClientSocket::OnRead, this, &SwitchboardSession::SwSockRead);
    connect(SwSock, &TClientSocket::OnDisconnect, this, &SwitchboardSession::SwSockDisconnect);
    connect(SwSock, &TClientSocket::OnError, this, &SwitchboardSession::SwSockError);
}

SwitchboardSession::~SwitchboardSession()
{
    Leave();
}

void SwitchboardSession::StartSession(const std::string& address, const std::string& auth,
                                      bool callMode)
{
    if (SwSock->Active())
        return;
    // The old connection's last lines are not wanted once a new one starts.
    if (m_closePending) {
        m_reader.clear();
        finishClose();
    }
    m_sessionStarted = true;
    m_authString = auth;
    m_callMode = callMode;

    // The servers always send "host:port"; anything else counts as a failed connection.
    const auto target = rules::parseSwitchboardAddress(address);
    if (!target) {
        qCDebug(lcSwitchboard) << "unusable address" << QByteArray::fromStdString(address);
        SwSock->Close(); // an attempt still in progress goes too
        m_sessionOpen = false;
        emit failed();
        return;
    }
    SwSock->setHost(target->host);
    SwSock->setPort(target->port);
    qCDebug(lcSwitchboard) << "connecting to" << QByteArray::fromStdString(address);
    emit connecting();
    // Open drops an earlier attempt that has not connected yet.
    SwSock->Open();
}

SwitchboardSession::Submitted SwitchboardSession::SubmitText(const std::string& latin1Text)
{
    if (m_sessionOpen) {
        if (sendTypedText(latin1Text))
            return Submitted::Sent;
        // The connection is gone, or was just dropped for not reading what it was sent: the
        // text waits like any text typed while the conversation is not open.
        m_sendPending = true;
        return Submitted::Held;
    }
    m_sendPending = true;
    // Asked once: the next Enter finds SessionStarted already false.
    if (m_wasOpen && m_sessionStarted) {
        m_sessionStarted = false;
        return Submitted::NeedsSwitchboard;
    }
    return Submitted::Held;
}

bool SwitchboardSession::SendPendingText(const std::string& latin1Text)
{
    if (!m_sendPending || latin1Text.empty() || !m_sessionOpen)
        return false;
    if (!sendTypedText(latin1Text))
        return false;
    m_sendPending = false;
    return true;
}

bool SwitchboardSession::sendTypedText(const std::string& latin1Text)
{
    // A long text goes as several messages in a row, each with its own transaction id. A part
    // that cannot be queued means the connection was dropped, and with it the parts before.
    for (const std::string& arguments : rules::textMessageArguments(latin1Text))
        if (!SendCommand("MSG", arguments, false))
            return false;
    return true;
}

void SwitchboardSession::ReopenIfLost()
{
    if (m_wasOpen && !m_sessionOpen)
        m_sessionStarted = false;
}

void SwitchboardSession::Leave()
{
    if (SwSock->Active())
        sendRaw("OUT\r\n");
}

bool SwitchboardSession::SendCommand(const std::string& command, const std::string& arguments,
                                     bool appendLineEnd)
{
    const std::string text =
        framing::composeCommand(command, m_transactionId, arguments, appendLineEnd);
    m_transactionId = std::int32_t(std::uint32_t(m_transactionId) + 1u);
    return sendRaw(text);
}

bool SwitchboardSession::sendRaw(std::string_view bytes)
{
    qCDebug(lcSwitchboard).noquote() << ">>" << traced(bytes);
    return SwSock->SendText(bytes);
}

void SwitchboardSession::ProcessLine(const framing::Words& words)
{
    const std::string_view line = words.line();
    qCDebug(lcSwitchboard).noquote() << "<<" << traced(line);
    // A reply is known by the line's first three bytes.
    const std::string_view code = line.substr(0, 3);
    if (const auto error = rules::errorCode(line))
        emit errorReply(*error);
    if (code == "USR")
        SendCommand("CAL", m_partner, true);
    if (code == "ANS" || code == "JOI") {
        m_sessionOpen = true;
        m_wasOpen = true;
        emit opened();
    }
    if (code == "NAK") {
        emit notDelivered();
        sendRaw("OUT\r\n");
    }
    if (code == "OUT" || code == "BYE")
        sendRaw("OUT\r\n");
}

void SwitchboardSession::ProcessMessage(const framing::Words& words, std::string_view payload)
{
    qCDebug(lcSwitchboard).noquote() << "<<" << traced(words.line());
    const auto message = rules::classifyMessage(words.line(), payload);
    if (message.kind == rules::PayloadKind::Text)
        emit textReceived(Utf8ToLatin1(message.body));
    else if (message.kind == rules::PayloadKind::TypingNotice)
        emit typingNotice();
}

void SwitchboardSession::SwSockConnect(TClientSocket*)
{
    qCDebug(lcSwitchboard) << "connected";
    m_reader.clear();
    SendCommand(m_callMode ? "USR" : "ANS", m_ownAccount + ' ' + m_authString, true);
}

void SwitchboardSession::ReceiveBytes(std::string_view bytes)
{
    m_reader.append(bytes);
    SwSockRead(SwSock);
}

void SwitchboardSession::SwSockRead(TClientSocket*)
{
    // A slice already waiting for its turn reads this data too, in order.
    if (!m_sliceScheduled)
        readSlice();
}

void SwitchboardSession::readSlice()
{
    m_sliceScheduled = false;
    framing::LineReader::Frame frame;
    QElapsedTimer clock;
    clock.start();
    for (int handled = 0;; ++handled) {
        // At least one item per slice, so that every slice makes progress.
        if (handled > 0 && (handled >= m_sliceItems ||
                            std::chrono::milliseconds(clock.elapsed()) >= m_sliceTime)) {
            scheduleSlice();
            return;
        }
        switch (handleNext(frame)) {
        case Step::Handled:
            break;
        case Step::NoInput:
            if (m_closePending)
                finishClose();
            return;
        case Step::Dropped:
            return;
        }
    }
}

void SwitchboardSession::scheduleSlice()
{
    if (m_sliceScheduled)
        return;
    m_sliceScheduled = true;
    QMetaObject::invokeMethod(this, &SwitchboardSession::readSlice, Qt::QueuedConnection);
}

SwitchboardSession::Step SwitchboardSession::handleNext(framing::LineReader::Frame& frame)
{
    // A line or block leaves the reader, into the slice's own frame, before it is handed on: a
    // handler may re-enter and read on. The socket is read only when the reader holds nothing
    // complete, which bounds what it holds; an incomplete block holds back everything behind it
    // until its last byte is in.
    for (;;) {
        switch (m_reader.next(frame)) {
        case framing::LineReader::Status::Command:
            if (frame.hasPayload)
                ProcessMessage(frame.words, frame.payload);
            else
                ProcessLine(frame.words);
            return Step::Handled;
        case framing::LineReader::Status::TooLong:
            qCDebug(lcSwitchboard) << "line too long; closing";
            dropConnection();
            return Step::Dropped;
        case framing::LineReader::Status::BadLength:
            qCDebug(lcSwitchboard).noquote()
                << "bad length; closing:" << traced(frame.words.line());
            dropConnection();
            return Step::Dropped;
        case framing::LineReader::Status::Incomplete:
            break;
        }
        const std::string bytes = SwSock->ReceiveText();
        if (bytes.empty())
            return Step::NoInput;
        m_reader.append(bytes);
    }
}

void SwitchboardSession::dropConnection()
{
    m_reader.clear();
    m_closePending = false;
    SwSock->Close();
    m_sessionOpen = false;
    emit closed();
}

void SwitchboardSession::SwSockDisconnect(TClientSocket*)
{
    qCDebug(lcSwitchboard) << (SwSock->Stalled() ? "stalled: nothing sent was acknowledged"
                                                 : "disconnected");
    m_stalled = SwSock->Stalled();
    // What the server sent before closing is shown before the close.
    if (m_sliceScheduled || m_reader.buffered() > 0) {
        m_closePending = true;
        scheduleSlice();
        return;
    }
    finishClose();
}

void SwitchboardSession::Abandon()
{
    if (m_sessionOpen)
        return;
    SwSock->Close();
    m_reader.clear();
    m_closePending = false;
    m_sessionStarted = false;
}

void SwitchboardSession::finishClose()
{
    m_closePending = false;
    m_sessionOpen = false;
    emit closed();
    if (std::exchange(m_stalled, false))
        emit stalled();
}

void SwitchboardSession::SwSockError(TClientSocket*, int& ErrorCode)
{
    qCDebug(lcSwitchboard) << "socket error" << ErrorCode;
    ErrorCode = 0;
    m_reader.clear();
    m_closePending = false;
    m_sessionOpen = false;
    emit failed();
}
