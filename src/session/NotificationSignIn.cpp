// SPDX-License-Identifier: GPL-2.0-or-later
// NotificationSession sign-in: protocol handshake, redirection, Passport ticket and challenge
// response.
#include "session/NotificationSession.h"

#include "UUtils.h"
#include "session/SessionRules.h"

#include <algorithm>

namespace {

// The client's description in "CVR": language, system, processor, client name, version and id.
constexpr const char* ClientDescription = "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS ";

std::string L1(std::string_view utf8)
{
    return Utf8ToLatin1(utf8);
}

} // namespace

void NotificationSession::ProcessVER(const std::string&)
{
    SendCommand("CVR", ClientDescription + m_ownAccount, true);
}

void NotificationSession::ProcessCVR(const std::string&)
{
    SendCommand("USR", "TWN I " + m_ownAccount, true);
}

void NotificationSession::ProcessXFR(const std::string& line)
{
    switch (rules::xfrKind(line)) {
    case rules::XfrKind::Switchboard: {
        // Without a transaction id the reply answers no request.
        const auto id = rules::parseDecimal(GetWord(line, 2));
        if (!id)
            return;
        m_tracked.erase(*id);
        const auto handOut = rules::parseSwitchboardHandOut(line);
        emit switchboardHandedOut(*id, handOut.address, handOut.auth);
        return;
    }
    case rules::XfrKind::Other:
        return;
    case rules::XfrKind::Notification:
        break;
    }
    const auto redirection = rules::parseRedirection(line);
    if (!redirection)
        return;
    if (m_redirections >= m_settings.maxRedirections) {
        // A server sending the client round without end: the sign-in stops here.
        qCDebug(lcNotification) << "too many redirections";
        clearInput();
        activeSocket()->Close();
        ReportSessionError(L1("Trop de redirections du serveur de notification"));
        return;
    }
    ++m_redirections;

    TClientSocket* target = m_useFirstSocket ? m_socket2 : m_socket1;
    TClientSocket* old = m_useFirstSocket ? m_socket1 : m_socket2;
    target->setAddress(redirection->address);
    target->setPort(redirection->port);
    m_useFirstSocket = target == m_socket1;
    qCDebug(lcNotification).noquote()
        << socketName(target) << "connecting to" << QString::fromStdString(redirection->address)
        << redirection->port;
    target->Open();
    // Our own closing raises no event: the session moves on, nothing was lost.
    old->Close();
}

void NotificationSession::ProcessUSR(const std::string& line)
{
    if (line.find(" OK ") != std::string::npos) {
        m_ownDisplayName = Utf8ToLatin1(UrlDecode(GetWord(line, 5)));
        SendCommand("SYN", "0", true);
        return;
    }
    const auto twn = line.find("TWN S");
    if (twn == std::string::npos)
        return;
    const std::string challenge = line.substr(std::min(twn + 6, line.size()));

    // The exchange runs in the event loop, with its own time limit; the session goes on reading.
    m_passportSignIn = m_signIns;
    m_passportSocket = activeSocket();
    m_passport.start(m_ownAccount, m_password, challenge);
    updateReplyTimer();
}

// Events ran meanwhile: the window may have closed, the connection may have ended, or the user
// may have started a new sign-in, whose server must not get this session's ticket.
bool NotificationSession::passportStale() const
{
    return m_closed || m_passportSignIn != m_signIns || activeSocket() != m_passportSocket ||
           !m_passportSocket->Active() || m_phase != Phase::SigningIn;
}

void NotificationSession::passportTicketReceived(const std::string& ticket)
{
    updateReplyTimer();
    if (passportStale())
        return;
    SendCommand("USR", "TWN S " + ticket, true);
}

void NotificationSession::passportFailed(const std::string& message)
{
    updateReplyTimer();
    if (passportStale())
        return;
    ReportSessionError(message, m_passport.unreachable() ? SessionEnd::LoginUnreachable
                                                         : SessionEnd::Refused);
}

void NotificationSession::Process911(const std::string&)
{
    ReportSessionError("Nom d'utilisateur ou mot de passe incorrect", SessionEnd::Refused);
}

void NotificationSession::ProcessOUT(const std::string& line)
{
    ReportSessionError(L1("Connexion terminée par le serveur"), rules::endOfSignOff(line));
}

void NotificationSession::ProcessCHL(const std::string& line)
{
    SendCommand("QRY", rules::challengeReply(rules::challengeOf(line)), false);
}
