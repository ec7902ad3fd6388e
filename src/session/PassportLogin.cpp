// SPDX-License-Identifier: GPL-2.0-or-later
// PassportLogin: the nexus, the login service and its redirections, one answer at a time.
#include "session/PassportLogin.h"

#include "Passport.h"
#include "UUtils.h"

#include <QUrl>

Q_LOGGING_CATEGORY(lcPassport, "tandril.passport", QtWarningMsg)

namespace {

std::string L1(std::string_view utf8)
{
    return Utf8ToLatin1(utf8);
}

// What the user is told when a request brought no answer.
std::string failureText(platform::HttpsFailure failure)
{
    switch (failure) {
    case platform::HttpsFailure::None:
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

PassportLogin::PassportLogin(std::string nexusUrl, std::chrono::milliseconds timeout,
                             QObject* parent)
    : QObject(parent), m_request(this), m_nexusUrl(std::move(nexusUrl)), m_timeout(timeout)
{
    connect(&m_request, &platform::HttpsRequest::finished, this, &PassportLogin::answered);
}

void PassportLogin::start(const std::string& account, const std::string& password,
                          const std::string& challenge)
{
    m_account = account;
    m_password = password;
    m_challenge = challenge;
    m_redirections = 0;
    m_unreachable = false;
    if (m_loginUrl.empty())
        request(Step::Nexus, m_nexusUrl);
    else
        request(Step::Login, m_loginUrl);
}

void PassportLogin::abort()
{
    m_request.abort();
    m_password.clear();
}

// The trace names the address only: the header and the answer carry the password and the ticket.
void PassportLogin::request(Step step, const std::string& url)
{
    m_step = step;
    m_url = url;
    std::string header;
    if (step == Step::Login)
        header = passport::authorizationHeader(m_account, m_password, m_challenge);
    qCDebug(lcPassport).noquote() << "GET" << QString::fromLatin1(url.c_str())
                                  << (step == Step::Login ? "with credentials" : "");
    m_request.start(url, header, m_timeout);
}

void PassportLogin::answered(const platform::HttpsResult& result)
{
    qCDebug(lcPassport) << "answer:" << int(result.failure) << "(0: headers received)";
    if (m_step == Step::Nexus)
        nexusAnswered(result);
    else
        loginAnswered(result);
}

void PassportLogin::nexusAnswered(const platform::HttpsResult& result)
{
    if (result.failure != platform::HttpsFailure::None) {
        m_unreachable = result.failure == platform::HttpsFailure::Network ||
                        result.failure == platform::HttpsFailure::Timeout;
        fail(failureText(result.failure));
        return;
    }
    // Neither a missing nor a refused address is kept: the next sign-in asks the nexus again.
    passport::LoginAddress login = passport::loginAddress(result.headers);
    if (login.kind == passport::LoginAddress::Kind::Missing) {
        qCDebug(lcPassport) << "the nexus gave no login address";
        fail(L1("Le serveur Passport n'a pas donné d'adresse de connexion"));
        return;
    }
    if (login.kind == passport::LoginAddress::Kind::PlainHttp) {
        qCDebug(lcPassport) << "the nexus gave a login address over plain http";
        fail(L1("Le serveur Passport a donné une adresse de connexion non chiffrée (http)"));
        return;
    }
    m_loginUrl = std::move(login.url);
    request(Step::Login, m_loginUrl);
}

void PassportLogin::loginAnswered(const platform::HttpsResult& result)
{
    if (result.failure != platform::HttpsFailure::None) {
        // A login service that cannot be reached at all may have moved: the next sign-in asks
        // the nexus again. One that answered keeps its address.
        if (loginServiceUnreachable(result.failure))
            m_loginUrl.clear();
        m_unreachable = result.failure == platform::HttpsFailure::Network ||
                        result.failure == platform::HttpsFailure::Timeout;
        fail(failureText(result.failure));
        return;
    }
    if (const auto target = passport::redirectTarget(result.headers)) {
        if (m_redirections == MaxRedirections) {
            fail(L1("Trop de redirections du serveur d'authentification"));
            return;
        }
        ++m_redirections;
        // The credentials go again, to an https address only.
        const QUrl next = QUrl(QString::fromLatin1(m_url.c_str()))
                              .resolved(QUrl(QString::fromLatin1(target->c_str())));
        const QByteArray encoded = next.toString(QUrl::FullyEncoded).toLatin1();
        request(Step::Login, std::string(encoded.constData(), std::size_t(encoded.size())));
        return;
    }
    m_password.clear();
    if (auto ticket = passport::ticket(result.headers)) {
        qCDebug(lcPassport) << "ticket received";
        emit ticketReceived(*ticket);
        return;
    }
    const auto refusal = passport::refusalText(result.headers);
    qCDebug(lcPassport) << "login refused";
    emit failed(refusal ? *refusal : L1("Connexion refusée par le serveur d'authentification"));
}

void PassportLogin::fail(const std::string& message)
{
    m_password.clear();
    emit failed(message);
}
