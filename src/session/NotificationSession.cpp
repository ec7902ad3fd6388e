// SPDX-License-Identifier: GPL-2.0-or-later
// NotificationSession: the sockets, the framing reader, the line dispatcher, the questions and
// notices the user has open, and the failure report.
#include "session/NotificationSession.h"

#include "LineReader.h"
#include "ProtocolConstants.h"
#include "UUtils.h"
#include "session/SessionRules.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

Q_LOGGING_CATEGORY(lcNotification, "tandril.notification", QtWarningMsg)

namespace {

// A line for the trace: without its line end, and without secrets.
QByteArray traced(std::string_view line)
{
    std::string shown = rules::redactedLine(line);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r'))
        shown.pop_back();
    return QByteArray(shown.data(), qsizetype(shown.size()));
}

// A payload line for the trace: the profile's "MSPAuth:" line holds part of the login ticket.
QByteArray tracedPayloadLine(std::string_view line)
{
    if (line.substr(0, 8) == "MSPAuth:")
        return QByteArrayLiteral("MSPAuth: ***");
    return traced(line);
}

// What follows a notification line: "MSG <sender> <name> <length>" carries a payload of the
// length in its fourth word, read with the line; "NOT <length>" one that is dropped as it
// arrives. A length that is missing, not plain decimal or over the payload limit breaks the
// framing. Both are known by the line's first three bytes, as the dispatcher knows commands.
framing::Payload payloadOf(const framing::Words& words)
{
    const std::string_view command = std::string_view(words.line()).substr(0, 3);
    if (command == "MSG") {
        const auto length = framing::parseLength(words.trimmed(4));
        return length ? framing::Payload::bytes(*length) : framing::Payload::bad();
    }
    if (command == "NOT") {
        const auto length = framing::parseLength(words.trimmed(2));
        return length ? framing::Payload::dropped(*length) : framing::Payload::bad();
    }
    return framing::Payload::none();
}

} // namespace

NotificationSession::NotificationSession(const SessionSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings),
      m_socket1(new TClientSocket(this, settings.stallLimit)),
      m_socket2(new TClientSocket(this, settings.stallLimit)), m_contacts(settings.maxContacts),
      m_reader(&payloadOf), m_passport(settings.nexusUrl, settings.passportTimeout, this)
{
    connect(&m_passport, &PassportLogin::ticketReceived, this,
            &NotificationSession::passportTicketReceived);
    connect(&m_passport, &PassportLogin::failed, this, &NotificationSession::passportFailed);
    m_replyTimer.setSingleShot(true);
    connect(&m_replyTimer, &QTimer::timeout, this, &NotificationSession::replyTimedOut);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &NotificationSession::sendKeepAlive);
    m_keepAliveTimer.setSingleShot(true);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &NotificationSession::keepAliveUnanswered);

    // The dispatch server closing the connection before it redirects is a lost session too;
    // the handler ignores a socket the session has moved away from.
    for (TClientSocket* socket : {m_socket1, m_socket2}) {
        connect(socket, &TClientSocket::OnConnect, this,
                &NotificationSession::ClientSocket1Connect);
        connect(socket, &TClientSocket::OnRead, this, &NotificationSession::ClientSocket1Read);
        connect(socket, &TClientSocket::OnError, this, &NotificationSession::ClientSocket1Error);
        connect(socket, &TClientSocket::OnDisconnect, this,
                &NotificationSession::ClientSocket2Disconnect);
    }
}

NotificationSession::~NotificationSession() = default;

const char* NotificationSession::socketName(const TClientSocket* socket) const
{
    return socket == m_socket1 ? "ClientSocket1" : "ClientSocket2";
}

void NotificationSession::SignIn(const std::string& account, const std::string& password)
{
    startSignIn(account, password, "HDN", false);
}

void NotificationSession::SignInAgain(const std::string& account, const std::string& password,
                                      int statusIndex)
{
    const std::string_view status = rules::statusCodeAt(statusIndex);
    startSignIn(account, password, status.empty() ? std::string_view("HDN") : status, true);
}

void NotificationSession::startSignIn(const std::string& account, const std::string& password,
                                      std::string_view initialStatus, bool again)
{
    m_initialStatus = initialStatus;
    m_signingInAgain = again;
    stopKeepAlive();
    // The account is also the one the Passport login names, with the password.
    m_ownAccount = account;
    m_password = password;
    ++m_signIns;
    // A new sign-in starts from closed connections, whatever the last session left behind.
    m_passport.abort();
    m_socket1->Close();
    m_socket2->Close();
    // Two redirections leave ClientSocket1 at the last notification server: back to the start.
    m_socket1->setHost(m_settings.dispatchHost);
    m_socket1->setPort(m_settings.dispatchPort);
    m_useFirstSocket = true;
    m_transactionId = 1;
    m_redirections = 0;
    m_contacts.HoldAdditions(false);
    m_blocked.clear(); // the new session's list lines tell it again
    m_reverse.clear();
    clearInput();
    m_tracked.clear();
    m_pendingLists = 0;
    m_phase = Phase::SigningIn;
    m_endReported = false;
    // A failure not yet acknowledged belongs to the session before: its list goes now.
    if (m_failurePending)
        m_contacts.Clear();
    dropOpenQuestions();
    expectReply();
    qCDebug(lcNotification).noquote()
        << "ClientSocket1 connecting to" << QString::fromStdString(m_socket1->host())
        << m_socket1->port();
    m_socket1->Open();
}

void NotificationSession::SignOut()
{
    m_closed = true;
    dropOpenQuestions();
    m_phase = Phase::Idle;
    stopKeepAlive();
    m_awaitingReply = false;
    m_replyTimer.stop();
    // A login request still waiting ends now.
    m_passport.abort();
    if (m_socket1->Active() || m_socket2->Active())
        SendSignOff();
}

void NotificationSession::CloseConnections()
{
    m_socket1->Close();
    m_socket2->Close();
}

void NotificationSession::SendCommand(const std::string& command, const std::string& arguments,
                                      bool appendLineEnd)
{
    const std::string text =
        framing::composeCommand(command, m_transactionId, arguments, appendLineEnd);
    m_transactionId = std::int32_t(std::uint32_t(m_transactionId) + 1u);
    // Every step of the sign-in is answered; the answer ends (or restarts) the wait.
    if (m_phase == Phase::SigningIn) {
        if (command == "VER" || command == "CVR" || command == "USR" || command == "SYN" ||
            command == "CHG")
            trackLastCommand(command, {}, {}, true);
        expectReply();
    }
    TClientSocket* socket = activeSocket();
    qCDebug(lcNotification).noquote() << socketName(socket) << ">>" << traced(text);
    socket->SendText(text);
}

void NotificationSession::SendStatus(std::string_view code)
{
    SendCommand("CHG", std::string(code) + " " + std::string(protocol::ClientId), true);
}

void NotificationSession::SendSignOff()
{
    static constexpr char signOff[] = "OUT\r\n";
    TClientSocket* socket = activeSocket();
    qCDebug(lcNotification).noquote() << socketName(socket) << ">>" << traced(signOff);
    socket->SendText(signOff);
}

void NotificationSession::ClientSocket1Connect(TClientSocket* socket)
{
    qCDebug(lcNotification).noquote() << socketName(socket) << "connected";
    clearInput();
    SendCommand("VER", "MSNP8 CVR0", true);
}

void NotificationSession::ClientSocket1Read(TClientSocket* socket)
{
    // Backpressure: with too many questions and notices open, the input stays where it is (the
    // socket's buffer is capped) until one is answered, which reads again.
    if (socket == activeSocket())
        inputArrived();
    if (OpenPrompts() >= MaxOpenPrompts)
        return;
    // One slice of the input per turn of the event loop: a flood leaves the window answering.
    // The lines of a payload count as lines.
    QElapsedTimer clock;
    clock.start();
    int handled = 0;
    bool received = false;
    // A handler may start a new sign-in, which clears the reader: what is handled is a copy.
    framing::LineReader::Frame frame;
    std::string line;
    // The rest of a payload and lines already buffered go first; the socket is read (at most
    // once) only when they are out.
    while (!m_closed && OpenPrompts() < MaxOpenPrompts) {
        if (takePayloadLine(line)) {
            qCDebug(lcNotification).noquote()
                << socketName(socket) << "<<" << tracedPayloadLine(line);
            if (m_phase == Phase::SigningIn)
                updateReplyTimer();
            ProcessPayloadLine(line);
        } else {
            const auto status = m_reader.next(frame);
            if (status == framing::LineReader::Status::Incomplete) {
                if (received)
                    break;
                received = true;
                const std::string bytes = socket->ReceiveText();
                if (bytes.empty())
                    break;
                m_reader.append(bytes);
                continue;
            }
            if (status == framing::LineReader::Status::TooLong) {
                qCDebug(lcNotification).noquote() << socketName(socket) << "line too long";
                dropConnection(socket);
                break;
            }
            qCDebug(lcNotification).noquote()
                << socketName(socket) << "<<" << traced(frame.words.line());
            if (status == framing::LineReader::Status::BadLength) {
                dropConnection(socket);
                break;
            }
            // While signing in, each line is progress: the wait for the next one starts again.
            if (m_phase == Phase::SigningIn)
                updateReplyTimer();
            ProcessLine(frame.words.line());
            // Its lines are read from the next round on, each under the same limits as a line.
            if (frame.hasPayload && !m_closed) {
                m_payload.swap(frame.payload);
                m_payloadPos = 0;
            }
        }
        if (++handled >= std::max(1, m_settings.sliceLines) ||
            clock.elapsed() >= m_settings.sliceTime.count()) {
            queueNextSlice();
            break;
        }
    }
}

void NotificationSession::ReceiveBytes(std::string_view bytes)
{
    m_reader.append(bytes);
    ClientSocket1Read(activeSocket());
}

bool NotificationSession::takePayloadLine(std::string& line)
{
    if (m_payloadPos >= m_payload.size()) {
        if (!m_payload.empty()) {
            m_payload.clear();
            m_payloadPos = 0;
        }
        return false;
    }
    // Cut at the LF, and the byte before it dropped, as the reader cuts lines; bytes after the
    // last LF are a line of their own.
    const std::string_view rest = std::string_view(m_payload).substr(m_payloadPos);
    const std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
        line.assign(rest);
        m_payloadPos = m_payload.size();
    } else {
        line.assign(rest.substr(0, lf == 0 ? 0 : lf - 1));
        m_payloadPos += lf + 1;
    }
    return true;
}

void NotificationSession::clearInput()
{
    m_reader.clear();
    m_payload.clear();
    m_payloadPos = 0;
}

void NotificationSession::queueNextSlice()
{
    if (m_sliceQueued)
        return;
    m_sliceQueued = true;
    // Behind whatever is already queued (paints, input, timers): the rest then follows in order.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_sliceQueued = false;
            if (!m_closed)
                ClientSocket1Read(activeSocket());
        },
        Qt::QueuedConnection);
}

void NotificationSession::ClientSocket1Error(TClientSocket* socket, int& ErrorCode)
{
    qCDebug(lcNotification).noquote() << socketName(socket) << "error" << ErrorCode;
    ErrorCode = 0;
    ReportSessionError("Erreur de connexion", SessionEnd::ConnectionError);
}

void NotificationSession::ClientSocket2Disconnect(TClientSocket* socket)
{
    qCDebug(lcNotification).noquote()
        << socketName(socket)
        << (socket->Stalled() ? "stalled: nothing sent was acknowledged" : "disconnected");
    if (socket != activeSocket())
        return;
    ReportSessionError("Connexion perdue", SessionEnd::ConnectionLost);
}

void NotificationSession::dropConnection(TClientSocket* socket)
{
    clearInput();
    socket->Close();
    ReportSessionError("Connexion perdue");
}

void NotificationSession::ReportSessionError(const std::string& message, SessionEnd end)
{
    // One end, one report: what follows an end already reported (the server closing the
    // connection after "OUT", a timer) says nothing more.
    if (m_endReported)
        return;
    m_endReported = true;
    const bool quiet = rules::signsInAgainAfter(end, m_phase == Phase::SignedIn, m_signingInAgain);
    qCDebug(lcNotification).noquote() << "session ended:" << QByteArray::fromStdString(message)
                                      << int(end) << (quiet ? "(signing in again)" : "");
    stopKeepAlive();
    m_contacts.HoldAdditions(false);
    m_phase = Phase::Idle;
    m_awaitingReply = false;
    m_replyTimer.stop();
    m_tracked.clear();
    m_pendingLists = 0;
    if (activeSocket()->Active())
        SendSignOff();
    // Closed before the box: nothing that arrives meanwhile is read or reported.
    CloseConnections();
    clearInput();
    dropOpenQuestions();
    if (quiet) {
        // Nobody is told: the window shows the wait, and the list stays empty until signed in.
        m_contacts.Clear();
        emit connectionLost(end);
        emit sessionFailed();
        return;
    }
    // The list is emptied once the user has read why (FailureAcknowledged).
    m_failurePending = true;
    tell(&NotificationSession::failureReported, message);
}

void NotificationSession::FailureAcknowledged()
{
    NoticeClosed();
    if (!std::exchange(m_failurePending, false))
        return;
    m_contacts.Clear();
    emit sessionFailed();
}

void NotificationSession::trackLastCommand(std::string command, std::string list,
                                           std::string subject, bool signIn)
{
    const std::int32_t id = std::int32_t(std::uint32_t(m_transactionId) - 1u);
    if (m_tracked.size() >= MaxTrackedCommands)
        m_tracked.erase(m_tracked.begin());
    m_tracked[id] = {std::move(command), std::move(list), std::move(subject), signIn};
}

void NotificationSession::expectReply()
{
    m_awaitingReply = true;
    updateReplyTimer();
}

void NotificationSession::updateReplyTimer()
{
    // The user answering a question is no server delay; the login service has its own limit.
    if (m_awaitingReply && OpenPrompts() == 0 && !m_passport.running())
        m_replyTimer.start(m_settings.replyTimeout);
    else
        m_replyTimer.stop();
}

void NotificationSession::replyTimedOut()
{
    if (OpenPrompts() > 0 || m_passport.running() || !m_awaitingReply)
        return;
    qCDebug(lcNotification) << "no answer within" << m_settings.replyTimeout.count() << "ms";
    ReportSessionError(Utf8ToLatin1("Le serveur ne répond pas."), SessionEnd::NoReply);
}

void NotificationSession::inputArrived()
{
    m_keepAliveTimer.stop();
    if (m_phase == Phase::SignedIn && !m_closed)
        m_idleTimer.start(m_settings.keepAliveIdle);
}

void NotificationSession::sendKeepAlive()
{
    if (m_phase != Phase::SignedIn || m_closed || !Connected())
        return;
    // "PNG" carries no transaction id; any input, its "QNG" or another line, answers it.
    static constexpr char ping[] = "PNG\r\n";
    TClientSocket* socket = activeSocket();
    qCDebug(lcNotification).noquote() << socketName(socket) << ">>" << traced(ping);
    socket->SendText(ping);
    m_keepAliveTimer.start(m_settings.keepAliveReply);
}

void NotificationSession::keepAliveUnanswered()
{
    if (m_phase != Phase::SignedIn || m_closed)
        return;
    // Input held back while the user answers is not read, so its silence proves nothing.
    if (OpenPrompts() >= MaxOpenPrompts) {
        m_idleTimer.start(m_settings.keepAliveIdle);
        return;
    }
    qCDebug(lcNotification) << "no answer to PNG within" << m_settings.keepAliveReply.count()
                            << "ms";
    ReportSessionError("Connexion perdue", SessionEnd::KeepAliveLost);
}

void NotificationSession::stopKeepAlive()
{
    m_idleTimer.stop();
    m_keepAliveTimer.stop();
}

void NotificationSession::ProcessError(const std::string& line)
{
    const auto reply = rules::parseErrorReply(line);
    if (!reply)
        return;
    const auto found = m_tracked.find(reply->transactionId);
    // Refusals of what the client does on its own (keeping the lists in order) go unsaid.
    if (found == m_tracked.end())
        return;
    const TrackedCommand command = std::move(found->second);
    m_tracked.erase(found);
    if (command.signIn) {
        ReportSessionError(rules::signInErrorText(reply->code), SessionEnd::Refused);
        return;
    }
    if (command.command == "CHG") {
        m_awaitingReply = false;
        updateReplyTimer();
    }
    if (command.command == "XFR") {
        char digits[4] = {};
        std::snprintf(digits, sizeof digits, "%03d", reply->code);
        emit switchboardRefused(reply->transactionId, digits);
        return;
    }
    tell(&NotificationSession::commandRefused,
         rules::commandErrorText(command.command, command.list, command.subject, reply->code));
}

void NotificationSession::tell(void (NotificationSession::*signal)(const std::string&),
                               const std::string& text)
{
    ++m_openNotices;
    promptOpened();
    emit(this->*signal)(text);
}

void NotificationSession::NoticeClosed()
{
    if (m_openNotices == 0)
        return;
    --m_openNotices;
    promptClosed();
}

void NotificationSession::promptOpened()
{
    // What the user sees while answering is in order.
    m_contacts.Settle();
    updateReplyTimer();
}

void NotificationSession::promptClosed()
{
    updateReplyTimer();
    // Just below the limit: the reader may have left input unread; it goes on at the next turn.
    if (OpenPrompts() == MaxOpenPrompts - 1 && !m_closed)
        queueNextSlice();
}

void NotificationSession::dropOpenQuestions()
{
    for (OpenQuestion& question : m_questions)
        question.stale = true;
    m_failurePending = false;
}

void NotificationSession::ProcessLine(const std::string& line)
{
    using Branch = void (NotificationSession::*)(const std::string&);
    using S = NotificationSession;
    static constexpr struct
    {
        const char prefix[4];
        Branch branch;
    } table[] = {
        {"VER", &S::ProcessVER}, {"CVR", &S::ProcessCVR}, {"XFR", &S::ProcessXFR},
        {"USR", &S::ProcessUSR}, {"911", &S::Process911}, {"OUT", &S::ProcessOUT},
        {"SYN", &S::ProcessSYN}, {"LST", &S::ProcessLST}, {"CHL", &S::ProcessCHL},
        {"ILN", &S::ProcessILN}, {"FLN", &S::ProcessFLN}, {"NLN", &S::ProcessNLN},
        {"RNG", &S::ProcessRNG}, {"CHG", &S::ProcessCHG}, {"ADD", &S::ProcessADD},
        {"REM", &S::ProcessREM}, {"NOT", &S::ProcessNOT}, {"Inb", &S::ProcessInb},
        {"Fro", &S::ProcessFro},
    };
    if (line.size() < 3)
        return;
    if (line[0] >= '0' && line[0] <= '9' && line.compare(0, 3, "911") != 0) {
        ProcessError(line);
        return;
    }
    for (const auto& entry : table) {
        if (line.compare(0, 3, entry.prefix, 3) == 0) {
            (this->*entry.branch)(line);
            return;
        }
    }
}

void NotificationSession::ProcessNOT(const std::string&)
{
    // Alerts are not shown: the reader dropped the payload unread as it arrived (after checking
    // the length, a bad one ending the connection), and the line says nothing more.
}

// "RNG <session id> <host:port> <auth method> <auth string> <caller e-mail> <caller name>"
void NotificationSession::ProcessRNG(const std::string& line)
{
    if (const auto invitation = rules::parseInvitation(line))
        emit invitedToChat(invitation->sessionId, invitation->address, invitation->auth,
                           invitation->email, invitation->name);
}

void NotificationSession::RequestSwitchboard()
{
    if (!Connected())
        return;
    SendCommand("XFR", "SB", true);
    trackLastCommand("XFR", {}, {});
}

// Mail: the unread-count and new-mail notices, read from the header lines of mail payloads, one
// line at a time.

// A payload line is known by its first three characters, then by its first word; nothing else
// in a payload acts (a line that looks like a command is no command).
void NotificationSession::ProcessPayloadLine(const std::string& line)
{
    if (line.compare(0, 3, "Inb") == 0)
        ProcessInb(line);
    else if (line.compare(0, 3, "Fro") == 0)
        ProcessFro(line);
}

// "Inbox-Unread: <count>"; the count is shown as it came, and only the text "0" is silent.
void NotificationSession::ProcessInb(const std::string& line)
{
    if (GetWord(line, 1) != "Inbox-Unread:")
        return;
    // Signing in again after a lost connection, the count told at the user's sign-in is not
    // told again.
    if (m_signingInAgain && m_phase == Phase::SigningIn)
        return;
    const std::string count = GetWord(line, 2);
    if (count == "0")
        return;
    tell(&NotificationSession::mailNotice, "Vous avez " + count + " email(s) non-lu(s).");
}

// "From: <sender>"; the sender is every byte after "From: ", undecoded.
void NotificationSession::ProcessFro(const std::string& line)
{
    if (!m_newMailNotices)
        return;
    if (GetWord(line, 1) != "From:")
        return;
    const std::string sender = line.size() > 6 ? line.substr(6) : std::string();
    tell(&NotificationSession::mailNotice,
         Utf8ToLatin1("Vous avez reçu un nouvel email de: ") + sender + ".");
}
