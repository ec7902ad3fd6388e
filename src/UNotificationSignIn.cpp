// UNotification sign-in: protocol handshake, redirection, Passport ticket and challenge response.
#include "UNotification.h"

#include "Passport.h"
#include "TandrilConfig.h"
#include "Texts.h"
#include "UUtils.h"
#include "md5.h"
#include "platform/HttpsGet.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <optional>

std::string TForm1::NexusUrl = tandril::config::NexusUrl;
std::string TForm1::LoginUrl;
int TForm1::PassportTimeoutMs = 30000;

namespace {

// The client's description in "CVR": language, system, processor, client name, version and id.
constexpr const char* ClientDescription = "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS ";

// The product identifier sent in "QRY", and the key that goes with it, only ever hashed.
constexpr const char* ProductId = "MJRG3105B!84DCD0";
constexpr const char* ProductKey = "B3NQW?LKTR8ZP%HD";

// Redirections of one login followed before it counts as refused.
constexpr int MaxRedirections = 10;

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

// The port of a redirection: decimal, 1 to 65535.
std::optional<quint16> parsePort(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

} // namespace

void TForm1::ProcessVER(const std::string&)
{
    SendCommand("CVR", ClientDescription + Latin1Of(UserEdit->text()), true);
}

void TForm1::ProcessCVR(const std::string&)
{
    SendCommand("USR", "TWN I " + Latin1Of(UserEdit->text()), true);
}

void TForm1::ProcessXFR(const std::string& line)
{
    const auto ns = line.find(" NS ");
    if (ns == std::string::npos) {
        if (GetWord(line, 3) == "SB")
            HandOutSwitchboard(line);
        return;
    }
    // "<dotted IPv4>:<port>", then optionally a space and words that are not ours.
    const std::string_view rest = std::string_view(line).substr(ns + 4);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string address(rest.substr(0, colon));
    const auto portEnd = rest.find(' ', colon + 1);
    const auto port =
        parsePort(rest.substr(colon + 1, portEnd == std::string_view::npos ? std::string_view::npos
                                                                           : portEnd - colon - 1));
    QHostAddress numeric;
    if (!port || !numeric.setAddress(QString::fromLatin1(address.c_str())) ||
        numeric.protocol() != QAbstractSocket::IPv4Protocol)
        return;

    TClientSocket* target = UseFirstSocket ? ClientSocket2 : ClientSocket1;
    TClientSocket* old = UseFirstSocket ? ClientSocket1 : ClientSocket2;
    target->setAddress(address);
    target->setPort(*port);
    UseFirstSocket = target == ClientSocket1;
    target->Open();
    // Our own closing raises no event: the session moves on, nothing was lost.
    old->Close();
}

void TForm1::ProcessUSR(const std::string& line)
{
    if (line.find(" OK ") != std::string::npos) {
        OwnDisplayName = Utf8ToLatin1(UrlDecode(GetWord(line, 5)));
        SendCommand("SYN", "0", true);
        return;
    }
    const auto twn = line.find("TWN S");
    if (twn == std::string::npos)
        return;
    const std::string challenge = line.substr(std::min(twn + 6, line.size()));

    TClientSocket* session = activeSocket();
    const std::uint32_t signIn = m_signIns;
    ++m_nestedLoops;
    const std::string ticket = GetPassportTicket(challenge);
    nestedLoopEnded();
    // Events ran meanwhile: the window may have closed, or the user may have started a new
    // sign-in, whose server must not get this session's ticket.
    if (m_closed || signIn != m_signIns || activeSocket() != session || !session->Active())
        return;
    SendCommand("USR", "TWN S " + ticket, true);
}

void TForm1::Process911(const std::string&)
{
    ReportSessionError("Nom d'utilisateur ou mot de passe incorrect");
}

void TForm1::ProcessOUT(const std::string&)
{
    ReportSessionError(L1("Connexion terminée par le serveur"));
    ListView1->Clear();
}

void TForm1::ProcessCHL(const std::string& line)
{
    // The challenge is everything after the second space, spaces included.
    std::string challenge = line;
    for (int i = 0; i < 2; ++i) {
        const auto space = challenge.find(' ');
        if (space != std::string::npos)
            challenge.erase(0, space + 1);
    }
    SendCommand("QRY", std::string(ProductId) + " 32\r\n" + DigestHex(challenge + ProductKey),
                false);
}

// Passport

std::string TForm1::GetPassportTicket(const std::string& challenge)
{
    if (LoginUrl.empty()) {
        const platform::HttpsResult nexus = PassportRequest(NexusUrl, "");
        if (m_closed || nexus.failure == platform::HttpsFailure::Aborted)
            return {};
        if (nexus.failure != platform::HttpsFailure::None) {
            ReportSessionError(failureText(nexus.failure));
            return {};
        }
        const auto url = passport::loginUrl(nexus.headers);
        if (!url) {
            // Not kept: the next sign-in asks the nexus again.
            ReportSessionError(L1("Le serveur Passport n'a pas donné d'adresse de connexion"));
            return {};
        }
        LoginUrl = *url;
    }

    std::string url = LoginUrl;
    platform::HttpsResult answer = PassportRequest(url, challenge);
    for (int redirections = 0;; ++redirections) {
        if (m_closed || answer.failure == platform::HttpsFailure::Aborted)
            return {};
        if (answer.failure != platform::HttpsFailure::None) {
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
        url = Latin1Of(next.toString(QUrl::FullyEncoded));
        answer = PassportRequest(url, challenge);
    }

    if (auto ticket = passport::ticket(answer.headers))
        return *ticket;
    const auto refusal = passport::refusalText(answer.headers);
    ReportSessionError(refusal ? *refusal
                               : L1("Connexion refusée par le serveur d'authentification"));
    return {};
}

// One request: the Authorization header goes with it when there is a challenge. The raw headers
// come back together with why there are none, so that the user can be told.
platform::HttpsResult TForm1::PassportRequest(const std::string& url, const std::string& challenge)
{
    std::string header;
    if (!challenge.empty())
        header = passport::authorizationHeader(Latin1Of(UserEdit->text()),
                                               Latin1Of(PassEdit->text()), challenge);
    return platform::HttpsGet(url, header, PassportTimeoutMs);
}
