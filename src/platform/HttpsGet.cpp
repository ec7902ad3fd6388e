// SPDX-License-Identifier: GPL-2.0-or-later
// HttpsGet: one HTTP/1.1 exchange over a QSslSocket, read by HttpHeadReader as the bytes arrive.
// QNetworkAccessManager (Qt 6.4) is not used: it buffers a response head without
// any bound before it signals anything, and reads a 401's whole body before it reports the 401,
// so a hostile login service could make the client hold gigabytes.
#include "HttpsGet.h"

#include "HttpHead.h"
#include "TandrilConfig.h"

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificateExtension>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <vector>

namespace platform {
namespace {

// Decrypted bytes the socket may hold before we read them, and bytes taken per read.
constexpr qint64 ReadChunk = 16 * 1024;

std::atomic<bool> casLoadStarted{false};

// The system's CAs and the one compiled into the build, if any, each once (the system's folder
// holds every CA twice: in a file of its own and in the bundle of them all), as DER: about 0.3 MB,
// where the parsed certificates take 2.8 MB for the whole session. Each request parses them again
// for itself (a few milliseconds) and frees them with its socket.
QList<QByteArray> readFixedCas()
{
    QList<QByteArray> der;
    {
        QSet<QByteArray> seen;
        const QList<QSslCertificate> all =
            QSslConfiguration::systemCaCertificates() +
            QSslCertificate::fromData(QByteArray(tandril::config::ExtraCaPem), QSsl::Pem);
        for (const QSslCertificate& ca : all) {
            QByteArray bytes = ca.toDer();
            if (!bytes.isEmpty() && !seen.contains(bytes)) {
                seen.insert(bytes);
                der.append(std::move(bytes));
            }
        }
    }
    // The pages the parsed certificates took go back to the system.
    malloc_trim(0);
    return der;
}

// Reading and parsing the system's CA folder takes hundreds of milliseconds, so it is done once,
// on a thread of its own, from the first call on; a request waits for it only if it has not
// finished by then. A load still running when the application object goes is waited for then,
// while Qt is still whole.
const std::shared_future<QList<QByteArray>>& fixedCasLoad()
{
    static const std::shared_future<QList<QByteArray>> load = [] {
        casLoadStarted = true;
        // One heap for every thread (glibc gives each new thread a heap of its own otherwise):
        // what the load frees is then reused by the session instead of staying in the loader's
        // heap, where the allocations kept for good pin the pages around them (1.7 MB measured).
        mallopt(M_ARENA_MAX, 1);
        auto started = std::async(std::launch::async, readFixedCas).share();
        qAddPostRoutine([] { fixedCasLoad().wait(); });
        return started;
    }();
    return load;
}

QList<QSslCertificate> fixedCas()
{
    const QList<QByteArray>& der = fixedCasLoad().get();
    QList<QSslCertificate> cas;
    cas.reserve(der.size());
    for (const QByteArray& bytes : der)
        cas.append(QSslCertificate(bytes, QSsl::Der));
    return cas;
}

// True when the CA carries a critical name constraint that permits exactly the stand-in's own
// names and nothing else.
bool limitedToStandIn(const QSslCertificate& ca)
{
    // Sorted, as the names below are.
    const QStringList standIn = {
        QStringLiteral("DNS:localhost"), QStringLiteral("DNS:tandril.test"),
        QStringLiteral("IP:127.0.0.1/255.255.255.255"), QStringLiteral("Permitted:")};
    for (const QSslCertificateExtension& e : ca.extensions()) {
        if (e.name() != QLatin1String("nameConstraints"))
            continue;
        // Qt gives this extension as OpenSSL prints it: "Permitted:" and one name a line.
        QStringList names = e.value().toString().split(QRegularExpression(QStringLiteral("\\s+")),
                                                       Qt::SkipEmptyParts);
        names.sort();
        return e.isCritical() && names == standIn;
    }
    return false;
}

// Read at each request: the stand-in makes its CA on its first start, maybe after this one's.
// A CA file there is trusted only when limited to the stand-in's names, so that file can never
// vouch for any other site.
QList<QSslCertificate> trustedCas()
{
    QList<QSslCertificate> cas = fixedCas();
    const QString file = LocalCaFolder() + QStringLiteral("/ca.pem");
    for (const QSslCertificate& ca : QSslCertificate::fromPath(file, QSsl::Pem))
        if (limitedToStandIn(ca))
            cas.append(ca);
    return cas;
}

// The request head: no cookie, no authentication but the caller's header line, no cache, and
// one request per connection.
QByteArray requestText(const QUrl& url, const std::string& headerLine)
{
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray text = "GET " + target + " HTTP/1.1\r\nHost: " +
                      url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() +
                      "\r\nUser-Agent: MSMSGS\r\n";
    if (!headerLine.empty())
        text += QByteArray(headerLine.data(), qsizetype(headerLine.size())) + "\r\n";
    text += "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    return text;
}

} // namespace

void PreloadTrustedCas()
{
    fixedCasLoad();
}

void PreloadTrustedCasAfterFirstFrame(QObject* window)
{
    // The first paint event of the window comes with its first frame: the repaint that sends it
    // paints the child widgets and flushes the whole to the screen before it returns to the event
    // loop, and only then does the loop take the call posted here.
    class FirstFrame : public QObject
    {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, this, [this] {
                    PreloadTrustedCas();
                    deleteLater();
                });
            }
            return false;
        }
    };
    window->installEventFilter(new FirstFrame(window));
}

bool TrustedCasLoadStarted()
{
    return casLoadStarted;
}

QString LocalCaFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tandril/certs");
}

HttpsRequest::HttpsRequest(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        finish();
    });
}

HttpsRequest::~HttpsRequest()
{
    stop();
}

void HttpsRequest::start(const std::string& url, const std::string& headerLine,
                         std::chrono::milliseconds timeout, const HttpsLimits& limits)
{
    stop();
    ++m_started;
    m_running = true;
    m_certificateRefused = false;
    m_timedOut = false;
    m_head = std::make_unique<HttpHeadReader>(limits.headerBytes);

    const QUrl target(QString::fromLatin1(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    if (!target.isValid() || target.scheme() != QLatin1String("https") || target.host().isEmpty() ||
        headerLine.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        // Nothing goes out; the answer still comes from the event loop, as every other does.
        QTimer::singleShot(0, this, [this, started = m_started] {
            if (m_running && m_started == started) {
                m_running = false;
                HttpsResult result;
                result.failure = HttpsFailure::BadUrl;
                emit finished(result);
            }
        });
        return;
    }

    m_socket = new QSslSocket(this);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(trustedCas());
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(ssl);
    m_socket->setReadBufferSize(ReadChunk);

    // The request goes out only once the server's certificate has been accepted.
    const QByteArray request = requestText(target, headerLine);
    QSslSocket* socket = m_socket;
    connect(socket, &QSslSocket::encrypted, this, [socket, request] { socket->write(request); });
    connect(socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError>&) { m_certificateRefused = true; });
    connect(socket, &QSslSocket::readyRead, this, &HttpsRequest::readHead);
    // A server that closes right after its head: what it sent is read before giving up.
    auto ended = [this] {
        readHead();
        finish();
    };
    connect(socket, &QSslSocket::disconnected, this, ended);
    connect(socket, &QSslSocket::errorOccurred, this, ended);
    m_timer.start(std::max(timeout, std::chrono::milliseconds(0)));
    socket->connectToHostEncrypted(target.host(), quint16(target.port(443)));
}

void HttpsRequest::abort()
{
    ++m_started; // a report already posted is dropped
    stop();
}

void HttpsRequest::readHead()
{
    while (m_running && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray bytes = m_socket->read(ReadChunk);
        if (bytes.isEmpty() ||
            m_head->feed(std::string_view(bytes.constData(), std::size_t(bytes.size()))) !=
                HttpHeadReader::Status::Incomplete)
            finish();
    }
}

void HttpsRequest::finish()
{
    if (!m_running)
        return;
    HttpsResult result;
    if (m_head->status() == HttpHeadReader::Status::Complete) {
        if (m_head->text().size() > MaxHeaderBytes)
            result.failure = HttpsFailure::TooLarge;
        else
            result.headers = m_head->text();
    } else if (m_head->status() == HttpHeadReader::Status::TooLarge) {
        result.failure = HttpsFailure::TooLarge;
    } else if (m_timedOut) {
        result.failure = HttpsFailure::Timeout;
    } else if (m_certificateRefused) {
        result.failure = HttpsFailure::Certificate;
    } else {
        result.failure = HttpsFailure::Network;
    }
    stop();
    // Reported once the socket is gone (its deletion is posted first): a next request started
    // from the report then never holds a second TLS context, with its CA list, beside this one.
    QMetaObject::invokeMethod(
        this,
        [this, started = m_started, result = std::move(result)] {
            if (!m_running && m_started == started)
                emit finished(result);
        },
        Qt::QueuedConnection);
}

// Closes the connection at once and forgets it; the socket may be the sender of the signal being
// handled, so it goes later.
void HttpsRequest::stop()
{
    m_running = false;
    m_timer.stop();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

} // namespace platform
