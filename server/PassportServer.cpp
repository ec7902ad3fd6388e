// SPDX-License-Identifier: GPL-2.0-or-later
// PassportServer: TLS connections, request parsing, and the nexus and login answers.
#include "PassportServer.h"

#include "PassportRegistry.h"
#include "ProtocolText.h"
#include "RequestHead.h"
#include "ServiceOptions.h"
#include "Store.h"
#include "UUtils.h"

#include "LineConnection.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTimer>

#include <sys/socket.h>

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

// Answers after which the client may still be sending: its input is read and dropped for a while
// before the close (the login's own answers come after a whole request, read to its end).
bool lingersAfter(int status)
{
    return status >= 400 && status != 401;
}

// One HTTPS client: TLS handshake, one request head, one answer, close.
class HttpsConnection : public QObject
{
public:
    // handshakeEnded runs once, when the handshake completes or the connection ends before;
    // finished runs once, when the connection is gone.
    HttpsConnection(QSslSocket* socket, PassportServer& server, QString tag,
                    const ServiceOptions& options, std::function<void()> handshakeEnded,
                    std::function<void()> finished)
        : m_socket(socket), m_server(server), m_tag(std::move(tag)), m_log(options.log),
          m_reader(PassportServer::MaxRequestHead), m_handshakeEnded(std::move(handshakeEnded)),
          m_finished(std::move(finished))
    {
        socket->setParent(this);
        socket->setReadBufferSize(PassportServer::MaxRequestHead);
        connect(socket, &QSslSocket::readyRead, this, &HttpsConnection::onRead);
        connect(socket, &QSslSocket::disconnected, this, &HttpsConnection::finish);
        connect(socket, &QSslSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                finish();
        });
        connect(socket, &QSslSocket::sslErrors, this, [this] { drop(); });
        connect(socket, &QSslSocket::encrypted, this, &HttpsConnection::endHandshake);
        // A handshake left unfinished holds a slot that a real client waits for: it has the time
        // limit to send its hello, and once the answer to it has left (which, in a burst, waits
        // for the handshakes before it), the time limit again to finish.
        m_handshakeTimer.setSingleShot(true);
        connect(&m_handshakeTimer, &QTimer::timeout, this, &HttpsConnection::drop);
        m_handshakeTimer.start(options.handshakeTimeout * 1000);
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] {
            if (m_inHandshake && !m_answeredHello) {
                m_answeredHello = true;
                m_handshakeTimer.start();
            }
            shutDownSending();
        });
        // Handshake and request must both come within this time.
        QTimer::singleShot(15000, this, &HttpsConnection::drop);
    }

    // Ends the connection now (its buffers go with it).
    void drop()
    {
        m_socket->abort();
        finish();
    }

private:
    void onRead()
    {
        if (m_lingering) {
            m_lingered += m_socket->skip(m_socket->bytesAvailable());
            if (m_lingered > PassportServer::MaxLingerBytes)
                drop();
            return;
        }
        if (m_answered)
            return;
        using Status = standin::RequestHeadReader::Status;
        const QByteArray bytes = m_socket->readAll();
        switch (m_reader.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
        case Status::Incomplete:
            return;
        case Status::Bad:
            answer(400, {});
            return;
        case Status::TooLarge:
            answer(431, {});
            return;
        case Status::Complete:
            break;
        }
        if (m_log)
            logTraffic(m_tag, '<', m_reader.head());
        if (m_reader.method() != "GET" && m_reader.method() != "HEAD") {
            answer(405, {});
            return;
        }
        const LoginDecision decision = m_server.respond(m_reader.path(), m_reader.authorization());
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
        if (!lingersAfter(status)) {
            m_socket->disconnectFromHost();
            return;
        }
        // A close with unread input is a reset, which makes the client lose the answer. So the
        // answer leaves, then the sending side alone is shut (the client reads the answer and
        // the end of the stream), and what the client still sends is read and dropped for a
        // while, up to a number of bytes, before the connection closes.
        m_lingering = true;
        QTimer::singleShot(PassportServer::LingerMs, this, &HttpsConnection::drop);
        m_socket->flush();
        shutDownSending();
        onRead();
    }

    // Once the lingering answer has left for the system, shuts the sending side down.
    void shutDownSending()
    {
        if (!m_lingering || m_sendingShut || m_socket->bytesToWrite() > 0 ||
            m_socket->encryptedBytesToWrite() > 0)
            return;
        m_sendingShut = true;
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }

    void endHandshake()
    {
        if (!m_inHandshake)
            return;
        m_inHandshake = false;
        m_handshakeTimer.stop();
        m_handshakeEnded();
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        endHandshake();
        m_finished();
        deleteLater();
    }

    QSslSocket* m_socket;
    PassportServer& m_server;
    QString m_tag;
    bool m_log;
    standin::RequestHeadReader m_reader;
    std::function<void()> m_handshakeEnded;
    std::function<void()> m_finished;
    QTimer m_handshakeTimer;
    qint64 m_lingered = 0;
    bool m_inHandshake = true;
    bool m_answeredHello = false;
    bool m_answered = false;
    bool m_lingering = false;
    bool m_sendingShut = false;
    bool m_done = false;
};

} // namespace

PassportServer::PassportServer(Store& store, PassportRegistry& passport,
                               const ServiceOptions& options)
    : m_store(store), m_passport(passport), m_options(options)
{
    // As for the line servers: resume accepting after a failed accept() (no file descriptors).
    connect(this, &QTcpServer::acceptError, this,
            [this] { QTimer::singleShot(100, this, [this] { resumeAccepting(); }); });
    connect(this, &QTcpServer::newConnection, this, &PassportServer::serveWaiting);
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
    setMaxPendingConnections(1);
    setListenBacklogSize(ListenBacklog);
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
    // Held as pending until both caps leave room. With one pending connection at most, the
    // server accepts no more meanwhile: the others wait in the system's listen queue.
    addPendingConnection(socket);
}

void PassportServer::serveWaiting()
{
    // Each handshake in progress holds some 100 KB (socket buffers and TLS state), and freed
    // memory stays with the process, so a flood of handshakes that are never finished would
    // keep the service at its peak: the cap bounds it, and the handshake time limit frees the
    // slots of those that never finish.
    while (m_handshakes < m_options.maxHandshakes && m_connections < m_options.maxConnections &&
           hasPendingConnections()) {
        auto* socket = static_cast<QSslSocket*>(nextPendingConnection());
        ++m_connections;
        ++m_handshakes;
        socket->setSslConfiguration(m_ssl);
        auto* connection = new HttpsConnection(
            socket, *this, QStringLiteral("https#%1").arg(++m_counter), m_options,
            [this] {
                --m_handshakes;
                serveWaiting();
            },
            [this] {
                --m_connections;
                serveWaiting();
            });
        connection->setParent(this);
        socket->startServerEncryption();
    }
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
