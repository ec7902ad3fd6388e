// HttpsGet: a QNetworkAccessManager per request, waited for in a local event loop; the response's
// status line and headers are put back together as text.
#include "HttpsGet.h"

#include "TandrilConfig.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslCertificateExtension>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

// Sends no cookie and keeps none.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// A request waiting in HttpsGet; AbortHttpsRequests ends them all.
struct Running
{
    QEventLoop* loop;
    bool aborted;
};

std::vector<Running*>& runningRequests()
{
    static std::vector<Running*> running;
    return running;
}

// The system's CAs and the one compiled into the build, if any.
const QList<QSslCertificate>& fixedCas()
{
    static const QList<QSslCertificate> cas =
        QSslConfiguration::systemCaCertificates() +
        QSslCertificate::fromData(QByteArray(tandril::config::ExtraCaPem), QSsl::Pem);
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

QNetworkRequest makeRequest(const QUrl& url, const std::string& headerLine)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // HTTP/1.1 only: the header text below is rebuilt with its status line.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("User-Agent", "MSMSGS");
    if (!headerLine.empty()) {
        const auto colon = headerLine.find(':');
        if (colon != std::string::npos && colon > 0) {
            std::size_t value = colon + 1;
            while (value < headerLine.size() && headerLine[value] == ' ')
                ++value;
            request.setRawHeader(
                QByteArray(headerLine.data(), qsizetype(colon)),
                QByteArray(headerLine.data() + value, qsizetype(headerLine.size() - value)));
        }
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(trustedCas());
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    return request;
}

// "HTTP/1.1 <code> <reason>" and each header as "Name: value", every line ended by CR LF.
std::string headerText(QNetworkReply* reply)
{
    QByteArray text =
        "HTTP/1.1 " +
        QByteArray::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) +
        ' ' + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray() + "\r\n";
    for (const auto& [name, value] : reply->rawHeaderPairs())
        text += name + ": " + value + "\r\n";
    return std::string(text.constData(), std::size_t(text.size()));
}

} // namespace

QString LocalCaFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tandril/certs");
}

HttpsResult HttpsGet(const std::string& url, const std::string& headerLine, int timeoutMs)
{
    HttpsResult result;
    const QUrl target(QString::fromLatin1(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    if (!target.isValid() || target.scheme() != QLatin1String("https") || target.host().isEmpty()) {
        result.failure = HttpsFailure::BadUrl;
        return result;
    }

    QNetworkAccessManager manager;
    manager.setCookieJar(new NoCookieJar(&manager));
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.get(makeRequest(target, headerLine));

    QEventLoop loop;
    Running running{&loop, false};
    bool done = false;
    bool headersIn = false;
    bool certificateRefused = false;
    bool timedOut = false;

    auto finish = [&] {
        done = true;
        loop.quit();
    };
    // The headers are all that is wanted: take them as soon as they are in, body or not.
    auto takeHeaders = [&] {
        if (headersIn || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        headersIn = true;
        result.headers = headerText(reply);
        finish();
    };
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop,
                     [&](const QList<QSslError>&) { certificateRefused = true; });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, takeHeaders);
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        takeHeaders();
        finish();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        finish();
    });
    timer.start(std::max(timeoutMs, 0));

    runningRequests().push_back(&running);
    if (!done)
        loop.exec();
    auto& all = runningRequests();
    all.erase(std::remove(all.begin(), all.end(), &running), all.end());

    QObject::disconnect(reply, nullptr, &loop, nullptr);
    reply->abort();
    delete reply;

    if (running.aborted) {
        result = {{}, HttpsFailure::Aborted};
    } else if (headersIn) {
        if (result.headers.size() > MaxHeaderBytes)
            result = {{}, HttpsFailure::TooLarge};
    } else if (timedOut) {
        result.failure = HttpsFailure::Timeout;
    } else {
        result.failure = certificateRefused ? HttpsFailure::Certificate : HttpsFailure::Network;
    }
    return result;
}

void AbortHttpsRequests()
{
    for (Running* running : runningRequests()) {
        running->aborted = true;
        running->loop->quit();
    }
}

} // namespace platform
