// SPDX-License-Identifier: GPL-2.0-or-later
// HttpsFixture: QSslSocket over each accepted connection; one request per connection.
#include "HttpsFixture.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTest>

namespace {

// A file that cannot be opened gives an empty array, not an error, and the fixture still listens
// with it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The first header with that name wins, in the order received; with none, the default array is
// returned, which is null.
QByteArray HttpsFixture::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpsFixture::HttpsFixture(const QString& certName, QObject* parent) : QTcpServer(parent)
{
    // A name containing '/' is taken as a path; otherwise it is looked up in the build's
    // certificate directory, so "expired" reads <dir>/expired.pem and <dir>/expired.key.
    const QString base =
        certName.contains('/') ? certName : QStringLiteral(TANDRIL_CERT_DIR "/") + certName;
    m_certificate = readFile(base + QStringLiteral(".pem"));
    m_key = readFile(base + QStringLiteral(".key"));
    // Port 0 lets the system choose a free port; port() and url() read it back.
    listen(QHostAddress::LocalHost, 0);
}

QByteArray HttpsFixture::url(const QByteArray& path) const
{
    return "https://127.0.0.1:" + QByteArray::number(port()) + path;
}

void HttpsFixture::answerHeld(const QByteArray& head)
{
    // The list is emptied before any answers go out, so a request held later is kept for the next
    // call; entries whose socket is already deleted are null and skipped.
    const auto held = std::exchange(m_held, {});
    for (const auto& socket : held) {
        if (!socket)
            continue;
        socket->write(head + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }
}

void HttpsFixture::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // This counts accepted connections before the handshake, while encryptedConnections grows only
    // on encrypted(), so the difference counts handshakes that never completed.
    ++connections;
    socket->setLocalCertificate(QSslCertificate(m_certificate, QSsl::Pem));
    socket->setPrivateKey(QSslKey(m_key, QSsl::Rsa, QSsl::Pem));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::encrypted, this, [this] { ++encryptedConnections; });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    // The buffer is shared with the lambda and lives as long as this connection's handler,
    // gathering a head that arrives over several readyRead calls.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // Only the head up to the blank line is parsed and any body is ignored. For example, "GET
        // /a HTTP/1.1\r\nHost: x\r\n\r\n" gives path "/a" and one header ("Host", "x"), because
        // trimming removes each CR.
        const auto end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        buffer->clear();
        Request request;
        request.requestLine = lines.value(0).trimmed();
        request.path = request.requestLine.split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const auto colon = line.indexOf(':');
            // Lines with no colon, or with nothing before it, are not headers and are dropped.
            if (colon > 0)
                request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // Every request is recorded before its answer is chosen, including streamed, held and
        // unknown paths.
        requests.append(request);
        // A streamed path takes precedence over a handler for the same path.
        if (const auto stream = m_streams.find(request.path); stream != m_streams.end()) {
            startStream(socket, stream->second.first, stream->second.second);
            return;
        }
        const auto handler = m_handlers.find(request.path);
        const std::optional<QByteArray> head =
            handler != m_handlers.end() ? handler->second(request)
                                        : std::optional<QByteArray>("HTTP/1.1 404 Not Found\r\n");
        // No value from the handler leaves the socket open in m_held until answerHeld().
        if (!head) {
            m_held.append(socket);
            return;
        }
        socket->write(*head + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    });
    // The handshake starts only after every signal is connected.
    socket->startServerEncryption();
}

void HttpsFixture::startStream(QSslSocket* socket, const QByteArray& head, const QByteArray& chunk)
{
    // Keeps a bounded amount queued, so the fixture itself stays small whatever the client does.
    constexpr qint64 Queued = 256 * 1024;
    // Writes chunks while the socket stays connected and less than 256 KiB waits, in plaintext and
    // encrypted bytes together. For example, a 64 KiB chunk on an empty queue is written 4 times.
    const auto pump = [this, socket, chunk] {
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() + socket->encryptedBytesToWrite() < Queued) {
            socket->write(chunk);
            streamedBytes += chunk.size();
        }
    };
    // The queue is refilled only as encrypted bytes leave, so the stream moves only as fast as the
    // client reads.
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, pump);
    // Deletion comes through deleteLater on a disconnect or an error, so this counts streams that
    // have ended.
    connect(socket, &QObject::destroyed, this, [this] { ++streamsEnded; });
    socket->write(head);
    streamedBytes += head.size();
    pump();
}

platform::HttpsResult httpsGet(const std::string& url, const std::string& headerLine,
                               std::chrono::milliseconds timeout,
                               const platform::HttpsLimits& limits)
{
    platform::HttpsRequest request;
    std::optional<platform::HttpsResult> answer;
    QObject::connect(&request, &platform::HttpsRequest::finished,
                     [&](const platform::HttpsResult& result) { answer = result; });
    request.start(url, headerLine, timeout, limits);
    // The extra 10 s lets the request's own timeout report before this wait gives up.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, int(timeout.count()) + 10000))
        qWarning("httpsGet: no answer");
    // With no answer, the result is a Network failure.
    return answer.value_or(platform::HttpsResult{{}, platform::HttpsFailure::Network});
}
