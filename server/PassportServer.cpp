// SPDX-License-Identifier: GPL-2.0-or-later
// PassportServer: TLS connections, request parsing, and the nexus and login answers.
#include "PassportServer.h"

#include "PassportRegistry.h"
#include "ProtocolText.h"
#include "ServiceOptions.h"
#include "Store.h"
#include "UUtils.h"

#include "LineConnection.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

namespace {

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Request Header Fields Too Large";
    }
}

bool isUtf8(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text =
        decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// One HTTPS client: reads one request head, answers, closes.
class HttpsConnection : public QObject
{
public:
    HttpsConnection(QSslSocket* socket, PassportServer& server, QString tag, bool log)
        : m_socket(socket), m_server(server), m_tag(std::move(tag)), m_log(log)
    {
        socket->setParent(this);
        socket->setReadBufferSize(PassportServer::MaxRequestHead);
        connect(socket, &QSslSocket::readyRead, this, &HttpsConnection::onRead);
        connect(socket, &QSslSocket::disconnected, this, &HttpsConnection::finish);
        connect(socket, &QSslSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                finish();
        });
        connect(socket, &QSslSocket::sslErrors, this, [this] { m_socket->abort(); });
        connect(socket, &QSslSocket::encrypted, this, [this] { m_encrypted = true; });
        // Handshake and request must both come within this time.
        QTimer::singleShot(15000, this, [this] {
            m_socket->abort();
            finish();
        });
    }

    std::function<void()> onFinished;

    bool inHandshake() const { return !m_encrypted && !m_finished; }
    // Ends the connection now (its buffers go with it).
    void drop()
    {
        m_socket->abort();
        finish();
    }

private:
    void onRead()
    {
        if (m_answered)
            return;
        const qsizetype checked = m_head.size();
        m_head += m_socket->readAll();
        // Lines of a request head end in CR LF. A bare LF would leave the head without its end
        // and the client waiting for the time limit: it is a bad request, answered at once.
        for (qsizetype i = checked; i < m_head.size(); ++i) {
            if (m_head[i] == '\n' && (i == 0 || m_head[i - 1] != '\r')) {
                answer(400, {});
                return;
            }
        }
        const qsizetype end = m_head.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_head.size() > PassportServer::MaxRequestHead)
                answer(431, {});
            return;
        }
        m_head.truncate(end);
        const std::string head(m_head.constData(), std::size_t(m_head.size()));
        if (m_log)
            logTraffic(m_tag, '<', head);
        const std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const std::size_t s1 = requestLine.find(' ');
        const std::size_t s2 = s1 == std::string::npos ? s1 : requestLine.find(' ', s1 + 1);
        if (s2 == std::string::npos) {
            answer(400, {});
            return;
        }
        const std::string method = requestLine.substr(0, s1);
        std::string path = requestLine.substr(s1 + 1, s2 - s1 - 1);
        if (const std::size_t q = path.find('?'); q != std::string::npos)
            path.resize(q);
        if (method != "GET" && method != "HEAD") {
            answer(405, {});
            return;
        }
        std::string authorization;
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            std::size_t next = head.find("\r\n", pos);
            if (next == std::string::npos)
                next = head.size();
            const std::string_view header(head.data() + pos, next - pos);
            if (startsWithNoCase(header, "authorization:")) {
                std::string_view value = header.substr(14);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                    value.remove_prefix(1);
                authorization.assign(value);
            }
            pos = next + 2;
        }
        const LoginDecision decision = m_server.respond(path, authorization);
        answer(decision.status, decision.headers);
    }

    void answer(int status, const std::string& headers)
    {
        m_answered = true;
        std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                               "\r\n" + headers + "Content-Length: 0\r\nConnection: close\r\n\r\n";
        if (m_log)
            logTraffic(m_tag, '>', response);
        m_socket->write(response.data(), qint64(response.size()));
        m_socket->disconnectFromHost();
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        if (onFinished)
            onFinished();
        deleteLater();
    }

    QSslSocket* m_socket;
    PassportServer& m_server;
    QString m_tag;
    bool m_log;
    QByteArray m_head;
    bool m_answered = false;
    bool m_finished = false;
    bool m_encrypted = false;
};

} // namespace

PassportServer::PassportServer(Store& store, PassportRegistry& passport,
                               const ServiceOptions& options)
    : m_store(store), m_passport(passport), m_options(options)
{
    // As for the line servers: resume accepting after a failed accept() (no file descriptors).
    connect(this, &QTcpServer::acceptError, this,
            [this] { QTimer::singleShot(100, this, [this] { resumeAccepting(); }); });
}

bool PassportServer::start(quint16 port, const QString& certFile, const QString& keyFile,
                           QString* error)
{
    const auto certificates = QSslCertificate::fromPath(certFile, QSsl::Pem);
    QFile keyIn(keyFile);
    if (certificates.isEmpty() || !keyIn.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read certificate %1 or key %2").arg(certFile, keyFile);
        return false;
    }
    const QByteArray keyPem = keyIn.readAll();
    QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        if (error)
            *error = QStringLiteral("cannot use key %1").arg(keyFile);
        return false;
    }
    m_ssl = QSslConfiguration::defaultConfiguration();
    m_ssl.setLocalCertificateChain(certificates);
    m_ssl.setPrivateKey(key);
    m_ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    setListenBacklogSize(1024);
    if (!listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = QStringLiteral("https port %1: %2").arg(port).arg(errorString());
        return false;
    }
    return true;
}

void PassportServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_connections >= m_options.maxConnections) {
        socket->abort();
        delete socket;
        return;
    }
    ++m_connections;
    socket->setSslConfiguration(m_ssl);
    auto* connection = new HttpsConnection(
        socket, *this, QStringLiteral("https#%1").arg(++m_counter), m_options.log);
    connection->setParent(this);
    connection->onFinished = [this] { --m_connections; };
    // Each handshake in progress holds some 100 KB (socket buffers and TLS state). Freed memory
    // stays with the process, so a flood of handshakes that are never finished would keep the
    // service at its peak; bounding how many are in progress bounds that peak. The oldest gives
    // way: a real client finishes its handshake on loopback in milliseconds.
    std::erase_if(m_handshakes, [](const QPointer<QObject>& c) {
        return !c || !static_cast<HttpsConnection*>(c.data())->inHandshake();
    });
    if (m_handshakes.size() >= MaxHandshakes) {
        static_cast<HttpsConnection*>(m_handshakes.front().data())->drop();
        m_handshakes.pop_front();
    }
    m_handshakes.emplace_back(connection);
    socket->startServerEncryption();
}

LoginDecision PassportServer::respond(std::string_view path, std::string_view authorization)
{
    const std::string self = "127.0.0.1:" + std::to_string(serverPort());
    if (path == "/rdr/pprdr.asp") {
        LoginDecision d;
        d.status = 200;
        d.headers = "PassportURLs: DARealm=Passport.Net,DALogin=" + self +
                    "/login2.srf,DAReg=https://" + self + "/uixpwiz.srf,Properties=https://" +
                    self + "/editprof.srf,Privacy=https://" + self +
                    "/privacy.srf,GeneralRedir=http://nexusrdr.tandril.test/redirect.asp,"
                    "Help=https://" +
                    self + "/help.srf,ConfigVersion=15\r\n";
        return d;
    }
    if (path == "/login2.srf")
        return login(authorization, false);
    if (path == "/login-other.srf")
        return login(authorization, true);
    LoginDecision d;
    d.status = 404;
    return d;
}

LoginDecision PassportServer::login(std::string_view authorization, bool otherRealmLogin)
{
    LoginDecision refusal;
    refusal.status = 401;
    refusal.headers =
        "WWW-Authenticate: Passport1.4 da-status=failed,srealm=Passport.Net,ts=-3,prompt,"
        "cburl=http://messenger.tandril.test/images/logo.gif,cbtxt=" +
        UrlEncode("Nom d'utilisateur ou mot de passe incorrect. Vérifiez-les et réessayez.") +
        "\r\n";

    // "Passport1.4 " then comma-separated key=value pairs in any order; sign-in and pwd are
    // percent-encoded, and the password is UTF-8 once decoded.
    constexpr std::string_view scheme = "Passport1.4 ";
    if (authorization.substr(0, scheme.size()) != scheme)
        return refusal;
    const auto fields = standin::keyValueList(authorization.substr(scheme.size()));
    if (!fields)
        return refusal;
    const auto signIn = fields->find("sign-in");
    const auto pwd = fields->find("pwd");
    if (signIn == fields->end() || pwd == fields->end())
        return refusal;
    const auto decodedAccount = standin::percentDecode(signIn->second);
    const auto password = standin::percentDecode(pwd->second);
    if (!decodedAccount || !password || !isUtf8(*password))
        return refusal;
    const std::string account = lowerCase(*decodedAccount);

    const std::size_t at = account.find('@');
    const bool otherRealm = at != std::string::npos && account.substr(at + 1) == OtherRealmDomain;
    if (otherRealm && !otherRealmLogin) {
        LoginDecision redirect;
        redirect.status = 302;
        redirect.headers = "Location: https://127.0.0.1:" + std::to_string(serverPort()) +
                           "/login-other.srf\r\nAuthentication-Info: Passport1.4 "
                           "da-status=redir\r\n";
        return redirect;
    }
    const Account* user = m_store.find(account);
    if (!m_passport.challengeAnswered(account, *fields) || !user || user->password != *password)
        return refusal;
    LoginDecision success;
    success.status = 200;
    success.headers = "Authentication-Info: Passport1.4 da-status=success,tname=MSPAuth,"
                      "tname=MSPProf,tname=MSPSec,from-PP='" +
                      m_passport.issueTicket(account) + "',ru=http://messenger.tandril.test\r\n";
    return success;
}
