// Tests of the HTTPS request of the login: header text, no redirection, no cookie, no
// authentication, the header size limit, refused certificates, time limit and abort.
#include "HttpsFixture.h"
#include "platform/HttpsGet.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using platform::HttpsFailure;
using platform::HttpsGet;

namespace {

std::string str(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

class tst_HttpsGet : public QObject
{
    Q_OBJECT
private slots:
    void headerTextAndRequest();
    void answersReturnedAsTheyAre_data();
    void answersReturnedAsTheyAre();
    void noCookieKept();
    void headerSizeLimit_data();
    void headerSizeLimit();
    void refusedCertificateSendsNothing_data();
    void refusedCertificateSendsNothing();
    void failures();
    void abortEndsWaitAtOnce();
};

void tst_HttpsGet::headerTextAndRequest()
{
    HttpsFixture https;
    https.on("/login2.srf", [](const HttpsFixture::Request&) {
        return QByteArray("HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 "
                          "da-status=success,from-PP='t=1&p=2'\r\n");
    });
    const std::string header = "Authorization: Passport1.4 OrgVerb=GET,sign-in=a%40b,pwd=p%,x";
    const auto result = HttpsGet(str(https.url("/login2.srf")), header);

    QCOMPARE(int(result.failure), int(HttpsFailure::None));
    QVERIFY2(result.headers.rfind("HTTP/1.1 200 OK\r\n", 0) == 0, result.headers.c_str());
    QVERIFY(result.headers.find("\r\nAuthentication-Info: Passport1.4 "
                                "da-status=success,from-PP='t=1&p=2'\r\n") != std::string::npos);
    QVERIFY(result.headers.size() >= 2 &&
            result.headers.substr(result.headers.size() - 2) == "\r\n");
    QCOMPARE(result.headers.find("\r\n\r\n"), std::string::npos);

    QCOMPARE(https.requests.size(), 1);
    const auto& request = https.requests.first();
    QCOMPARE(request.requestLine, QByteArray("GET /login2.srf HTTP/1.1"));
    QCOMPARE(request.header("User-Agent"), QByteArray("MSMSGS"));
    QCOMPARE("Authorization: " + request.header("Authorization"), QByteArray(header.c_str()));
    QVERIFY(request.header("Cookie").isNull());
}

// A redirection is not followed and a 401 is not answered: both come back with their headers.
void tst_HttpsGet::answersReturnedAsTheyAre_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("redirection") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n");
    QTest::newRow("refusal") << QByteArray(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 da-status=failed,"
        "srealm=Passport.NET,cbtxt=Mot%20de%20passe%20incorrect\r\n");
    QTest::newRow("basic challenge")
        << QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n");
}

void tst_HttpsGet::answersReturnedAsTheyAre()
{
    QFETCH(QByteArray, head);
    HttpsFixture https;
    https.on("/a", [&](const HttpsFixture::Request&) { return head; });
    https.on("/elsewhere",
             [](const HttpsFixture::Request&) { return QByteArray("HTTP/1.1 200 OK\r\n"); });
    const auto result = HttpsGet(str(https.url("/a")), "");
    QCOMPARE(int(result.failure), int(HttpsFailure::None));
    for (const QByteArray& line : head.split('\n')) {
        if (!line.trimmed().isEmpty())
            QVERIFY2(result.headers.find(str(line.trimmed())) != std::string::npos,
                     line.constData());
    }
    QCOMPARE(https.requests.size(), 1);
}

void tst_HttpsGet::noCookieKept()
{
    HttpsFixture https;
    https.on("/a", [](const HttpsFixture::Request&) {
        return QByteArray("HTTP/1.1 200 OK\r\nSet-Cookie: MSPAuth=secret; path=/\r\n");
    });
    QCOMPARE(int(HttpsGet(str(https.url("/a")), "").failure), int(HttpsFailure::None));
    QCOMPARE(int(HttpsGet(str(https.url("/a")), "").failure), int(HttpsFailure::None));
    QCOMPARE(https.requests.size(), 2);
    QVERIFY(https.requests[1].header("Cookie").isNull());
}

// Header text of exactly the limit passes; one byte more is a failure with no text.
void tst_HttpsGet::headerSizeLimit_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("fits");
    QTest::newRow("4096 bytes") << 0 << true;
    QTest::newRow("4097 bytes") << 1 << false;
    QTest::newRow("far beyond") << 20000 << false;
}

void tst_HttpsGet::headerSizeLimit()
{
    QFETCH(int, extra);
    QFETCH(bool, fits);
    HttpsFixture https;
    int pad = 10;
    https.on("/a", [&](const HttpsFixture::Request&) {
        return "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(pad, 'x') + "\r\n";
    });
    const auto probe = HttpsGet(str(https.url("/a")), "");
    QCOMPARE(int(probe.failure), int(HttpsFailure::None));
    pad += int(platform::MaxHeaderBytes) - int(probe.headers.size()) + extra;

    const auto result = HttpsGet(str(https.url("/a")), "");
    if (fits) {
        QCOMPARE(int(result.failure), int(HttpsFailure::None));
        QCOMPARE(result.headers.size(), platform::MaxHeaderBytes);
    } else {
        QCOMPARE(int(result.failure), int(HttpsFailure::TooLarge));
        QVERIFY(result.headers.empty());
    }
}

void tst_HttpsGet::refusedCertificateSendsNothing_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::newRow("expired") << QStringLiteral("expired");
    QTest::newRow("wrong host") << QStringLiteral("wronghost");
    QTest::newRow("unknown CA") << QStringLiteral("untrusted");
    // Signed by the trusted CA and naming 127.0.0.1, but also a site the CA may not vouch for.
    QTest::newRow("name outside the CA's") << QStringLiteral("outside");
}

void tst_HttpsGet::refusedCertificateSendsNothing()
{
    QFETCH(QString, certificate);
    HttpsFixture https(certificate);
    https.on("/a", [](const HttpsFixture::Request&) { return QByteArray("HTTP/1.1 200 OK\r\n"); });
    const auto result = HttpsGet(str(https.url("/a")), "Authorization: Passport1.4 pwd=secret");
    QCOMPARE(int(result.failure), int(HttpsFailure::Certificate));
    QVERIFY(result.headers.empty());
    QCOMPARE(https.connections, 1);
    QCOMPARE(https.encryptedConnections, 0);
    QVERIFY(https.requests.isEmpty());
}

void tst_HttpsGet::failures()
{
    // Time limit: the server never answers.
    HttpsFixture silent;
    silent.on("/a", [](const HttpsFixture::Request&) { return std::optional<QByteArray>(); });
    QElapsedTimer clock;
    clock.start();
    auto result = HttpsGet(str(silent.url("/a")), "", 300);
    QCOMPARE(int(result.failure), int(HttpsFailure::Timeout));
    QVERIFY(clock.elapsed() < 5000);

    // Nothing listening.
    quint16 port = 0;
    {
        HttpsFixture gone;
        port = gone.port();
    }
    result = HttpsGet("https://127.0.0.1:" + std::to_string(port) + "/a", "");
    QCOMPARE(int(result.failure), int(HttpsFailure::Network));

    // Only https, and nothing is sent otherwise.
    HttpsFixture https;
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(https.port()) + "/a", std::string("not a url"),
          std::string("https:///a"), std::string()}) {
        QCOMPARE(int(HttpsGet(url, "").failure), int(HttpsFailure::BadUrl));
    }
    QCOMPARE(https.connections, 0);
}

void tst_HttpsGet::abortEndsWaitAtOnce()
{
    HttpsFixture silent;
    silent.on("/a", [](const HttpsFixture::Request&) { return std::optional<QByteArray>(); });
    bool timerRan = false;
    QTimer::singleShot(100, [&] {
        timerRan = true; // events go on while the request waits
        platform::AbortHttpsRequests();
    });
    QElapsedTimer clock;
    clock.start();
    const auto result = HttpsGet(str(silent.url("/a")), "", 20000);
    QVERIFY(timerRan);
    QCOMPARE(int(result.failure), int(HttpsFailure::Aborted));
    QVERIFY(clock.elapsed() < 5000);
}

QTEST_MAIN(tst_HttpsGet)
#include "tst_HttpsGet.moc"
