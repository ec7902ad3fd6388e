// SPDX-License-Identifier: GPL-2.0-or-later
// NotificationSession sign-in: protocol handshake, redirection, Passport ticket and challenge
// response.
#include "session/NotificationSession.h"

#include "Passport.h"
#include "TandrilConfig.h"
#include "UUtils.h"
#include "session/SessionRules.h"

#include <QUrl>

#include <algorithm>

std::string NotificationSession::NexusUrl = tandril::config::NexusUrl;
std::string NotificationSession::LoginUrl;
int NotificationSession::PassportTimeoutMs = 30000;

namespace {

// The client's description in "CVR": language, system, processor, client name, version and id.
constexpr const char* ClientDescription = "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS ";

// Redirections of one login followed before it counts as refused.
constexpr int MaxRedirections = 10;

std::string L1(std::string_view utf8)
{
    return Utf8ToLatin1(utf8);
}

// What the user is told when a request brought no answer; empty when the exchange was abandoned.
std::string failureText(platform::HttpsFailure failure)
{
    switch (failure) {
    case platform::HttpsFailure::None:
    case platform::HttpsFailure::Aborted:
        break;
    case platform::HttpsFailure::Network:
        return L1("Le serveur d'authentification est injoignable");
    case platform::HttpsFailure::Timeout:
        return L1("Le serveur d'authentification ne répond pas");
    case platform::HttpsFailure::Certificate:
        return L1("Certificat du serveur d'authentification refusé");
    case platform::HttpsFailure::TooLarge:
        return L1("Réponse du serveur d'authentification trop longue");
    case platform::HttpsFailure::BadUrl:
        return L1("Adresse du serveur d'authentification invalide");
    }
    return {};
}

// No connection, the TLS handshake refused, or no answer in time.
bool loginServiceUnreachable(platform::HttpsFailure failure)
{
    return failure == platform::HttpsFailure::Network ||
           failure == platform::HttpsFailure::Timeout ||
           failure == platform::HttpsFailure::Certificate;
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
    if (m_redirections >= m_maxRedirections) {
        // A server sending the client round without end: the sign-in stops here.
        qCDebug(lcNotification) << "too many redirections";
        m_receiveBuffer.clear();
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

    TClientSocket* session = activeSocket();
    const std::uint32_t signIn = m_signIns;
    // The login service has its own time limit; its wait counts like an open notice (the reply
    // timer pauses, the input stays bounded).
    ++m_openNotices;
    updateReplyTimer();
    const std::string ticket = GetPassportTicket(challenge);
    NoticeClosed();
    // Events ran meanwhile: the window may have closed, or the user may have started a new
    // sign-in, whose server must not get this session's ticket.
    if (m_closed || signIn != m_signIns || activeSocket() != session || !session->Active() ||
        m_phase != Phase::SigningIn)
        return;
    SendCommand("USR", "TWN S " + ticket, true);
}

void NotificationSession::Process911(const std::string&)
{
    ReportSessionError("Nom d'utilisateur ou mot de passe incorrect");
}

void NotificationSession::ProcessOUT(const std::string&)
{
    ReportSessionError(L1("Connexion terminée par le serveur"));
}

void NotificationSession::ProcessCHL(const std::string& line)
{
    SendCommand("QRY", rules::challengeReply(rules::challengeOf(line)), false);
}

// Passport

std::string NotificationSession::GetPassportTicket(const std::string& challenge)
{
    if (LoginUrl.empty()) {
        const platform::HttpsResult nexus = PassportRequest(NexusUrl, "");
        if (m_closed || nexus.failure == platform::HttpsFailure::Aborted)
            return {};
        if (nexus.failure != platform::HttpsFailure::None) {
            ReportSessionError(failureText(nexus.failure));
            return {};
        }
        // Neither a missing nor a refused address is kept: the next sign-in asks the nexus again.
        passport::LoginAddress login = passport::loginAddress(nexus.headers);
        if (login.kind == passport::LoginAddress::Kind::Missing) {
            qCDebug(lcPassport) << "the nexus gave no login address";
            ReportSessionError(L1("Le serveur Passport n'a pas donné d'adresse de connexion"));
            return {};
        }
        if (login.kind == passport::LoginAddress::Kind::PlainHttp) {
            qCDebug(lcPassport) << "the nexus gave a login address over plain http";
            ReportSessionError(
                L1("Le serveur Passport a donné une adresse de connexion non chiffrée (http)"));
            return {};
        }
        LoginUrl = std::move(login.url);
    }

    std::string url = LoginUrl;
    platform::HttpsResult answer = PassportRequest(url, challenge);
    for (int redirections = 0;; ++redirections) {
        if (m_closed || answer.failure == platform::HttpsFailure::Aborted)
            return {};
        if (answer.failure != platform::HttpsFailure::None) {
            // A login service that cannot be reached at all may have moved: the next sign-in
            // asks the nexus again. One that answered keeps its address.
            if (loginServiceUnreachable(answer.failure))
                LoginUrl.clear();
            ReportSessionError(failureText(answer.failure));
            return {};
        }
        const auto target = passport::redirectTarget(answer.headers);
        if (!target)
            break;
        if (redirections == MaxRedirections) {
            ReportSessionError(L1("Trop de redirections du serveur d'authentification"));
            return {};
        }
        // The credentials go again, to an https address only.
        const QUrl next = QUrl(QString::fromLatin1(url.c_str()))
                              .resolved(QUrl(QString::fromLatin1(target->c_str())));
        const QByteArray encoded = next.toString(QUrl::FullyEncoded).toLatin1();
        url.assign(encoded.constData(), std::size_t(encoded.size()));
        answer = PassportRequest(url, challenge);
    }

    if (auto ticket = passport::ticket(answer.headers)) {
        qCDebug(lcPassport) << "ticket received";
        return *ticket;
    }
    const auto refusal = passport::refusalText(answer.headers);
    qCDebug(lcPassport) << "login refused";
    ReportSessionError(refusal ? *refusal
                               : L1("Connexion refusée par le serveur d'authentification"));
    return {};
}

// One request: the Authorization header goes with it when there is a challenge. The raw headers
// come back together with why there are none, so that the user can be told. The trace names the
// address only: the header and the answer carry the password and the ticket.
platform::HttpsResult NotificationSession::PassportRequest(const std::string& url,
                                                           const std::string& challenge)
{
    std::string header;
    if (!challenge.empty())
        header = passport::authorizationHeader(m_ownAccount, m_password, challenge);
    qCDebug(lcPassport).noquote() << "GET" << QString::fromLatin1(url.c_str())
                                  << (challenge.empty() ? "" : "with credentials");
    platform::HttpsResult result = platform::HttpsGet(url, header, PassportTimeoutMs);
    qCDebug(lcPassport) << "answer:" << int(result.failure) << "(0: headers received)";
    return result;
}
