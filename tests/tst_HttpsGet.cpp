// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the HTTPS request of the login: header text, no redirection, no cookie, no
// authentication, the header size limits, no body read, refused certificates, time limit and
// abort; and of the reader of response heads.
#include "HttpsFixture.h"
#include "platform/HttpHead.h"
#include "platform/HttpsGet.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using platform::HttpHeadReader;
using platform::HttpsFailure;
using namespace std::chrono_literals;

namespace {

// Copies all size() bytes into a std::string, zero bytes included.
std::string str(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

// httpsGet and HttpsRequest run against HttpsFixture, a local HTTPS server whose handlers return
// response heads and which counts requests, connections and streamed bytes; HttpHeadReader is also
// driven alone with split reads.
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
    void endlessHeaderStopped_data();
    void endlessHeaderStopped();
    void endlessBodyNotRead();
    void headReader_data();
    void headReader();
    void refusedCertificateSendsNothing_data();
    void refusedCertificateSendsNothing();
    void failures();
    void abortReportsNothing();
};

void tst_HttpsGet::headerTextAndRequest()
{
    HttpsFixture https;
    https.on("/login2.srf", [](const HttpsFixture::Request&) {
        return QByteArray("HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 "
                          "da-status=success,from-PP='t=1&p=2'\r\n");
    });
    // The header must arrive as given: "%40" and the lone "%" are neither decoded nor escaped.
    const std::string header = "Authorization: Passport1.4 OrgVerb=GET,sign-in=a%40b,pwd=p%,x";
    const auto result = httpsGet(str(https.url("/login2.srf")), header);

    QCOMPARE(int(result.failure), int(HttpsFailure::None));
    // The returned headers start with the status line, end with one CR LF and hold no empty line,
    // so the blank line ending the head is left out.
    QVERIFY2(result.headers.rfind("HTTP/1.1 200 OK\r\n", 0) == 0, result.headers.c_str());
    QVERIFY(result.headers.find("\r\nAuthentication-Info: Passport1.4 "
                                "da-status=success,from-PP='t=1&p=2'\r\n") != std::string::npos);
    QVERIFY(result.headers.size() >= 2 &&
            result.headers.substr(result.headers.size() - 2) == "\r\n");
    QCOMPARE(result.headers.find("\r\n\r\n"), std::string::npos);

    // Exactly one request goes out, with the request line GET path HTTP/1.1, User-Agent MSMSGS,
    // the Authorization line byte for byte and no Cookie.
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
    // /elsewhere is the redirect target; following the redirect would record a second request.
    https.on("/a", [&](const HttpsFixture::Request&) { return head; });
    https.on("/elsewhere",
             [](const HttpsFixture::Request&) { return QByteArray("HTTP/1.1 200 OK\r\n"); });
    const auto result = httpsGet(str(https.url("/a")), "");
    QCOMPARE(int(result.failure), int(HttpsFailure::None));
    // Each non-blank line of the answer, with its CR trimmed, must appear in the returned headers;
    // a single recorded request shows that nothing was followed or answered.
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
    // Both gets succeed even though the first answer sets a cookie, and the second request carries
    // no Cookie header.
    QCOMPARE(int(httpsGet(str(https.url("/a")), "").failure), int(HttpsFailure::None));
    QCOMPARE(int(httpsGet(str(https.url("/a")), "").failure), int(HttpsFailure::None));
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
    // pad is captured by reference, so raising it after the probe lengthens the next answer.
    https.on("/a", [&](const HttpsFixture::Request&) {
        return "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(pad, 'x') + "\r\n";
    });
    const auto probe = httpsGet(str(https.url("/a")), "");
    QCOMPARE(int(probe.failure), int(HttpsFailure::None));
    // Pad bytes count one for one, so a probe of S bytes plus this raise gives MaxHeaderBytes +
    // extra; with 4096 as the row names assume and S = 60, the pad grows by 4036 + extra.
    pad += int(platform::MaxHeaderBytes) - int(probe.headers.size()) + extra;

    const auto result = httpsGet(str(https.url("/a")), "");
    if (fits) {
        QCOMPARE(int(result.failure), int(HttpsFailure::None));
        // Exactly the limit comes back whole, while over it gives TooLarge with no text at all,
        // not a cut one.
        QCOMPARE(result.headers.size(), platform::MaxHeaderBytes);
    } else {
        QCOMPARE(int(result.failure), int(HttpsFailure::TooLarge));
        QVERIFY(result.headers.empty());
    }
}

// A head that never ends is cut off at the read limit; the connection is closed at once.
void tst_HttpsGet::endlessHeaderStopped_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("limit");
    QTest::newRow("one endless line")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Pad: ") << QByteArray(4096, 'x') << 1024;
    QTest::newRow("endless lines") << QByteArray("HTTP/1.1 200 OK\r\n")
                                   << QByteArray("X-Pad: 0123456789\r\n").repeated(64) << 1024;
    // Each 100 head ends, but none is final, so their bytes add up toward the limit.
    QTest::newRow("endless interim answers")
        << QByteArray() << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(64) << 1024;
    // A limit of 0 leaves headerBytes at its default in HttpsLimits.
    QTest::newRow("default limit")
        << QByteArray("HTTP/1.1 200 OK\r\nX-Pad: ") << QByteArray(16384, 'x') << 0;
}

void tst_HttpsGet::endlessHeaderStopped()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, chunk);
    QFETCH(int, limit);
    HttpsFixture https;
    https.stream("/a", head, chunk);
    platform::HttpsLimits limits;
    if (limit > 0)
        limits.headerBytes = std::size_t(limit);
    // 20 s is far more than the cut-off needs, so TooLarge must come from the byte limit and not
    // from the time limit.
    const auto result = httpsGet(str(https.url("/a")), "", 20s, limits);
    QCOMPARE(int(result.failure), int(HttpsFailure::TooLarge));
    QVERIFY(result.headers.empty());
    // streamsEnded reaching 1 shows that the server saw the connection close.
    QTRY_COMPARE(https.streamsEnded, 1);
    // What the server got out before it saw the close: its own queue and the socket buffers.
    QVERIFY2(https.streamedBytes < 16 * 1024 * 1024, QByteArray::number(https.streamedBytes));
}

// A refusal with an endless body comes back with its headers; the body is never read.
void tst_HttpsGet::endlessBodyNotRead()
{
    HttpsFixture https;
    // The head ends with its blank line and Connection: close, then 16 KiB chunks follow as the
    // body.
    https.stream("/a",
                 "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 da-status=failed,"
                 "cbtxt=Non\r\nConnection: close\r\n\r\n",
                 QByteArray(16384, 'x'));
    const auto result = httpsGet(str(https.url("/a")), "", 20s);
    QCOMPARE(int(result.failure), int(HttpsFailure::None));
    // Only the head comes back, without its blank line, and the body is never read.
    QCOMPARE(result.headers, std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: "
                                         "Passport1.4 da-status=failed,cbtxt=Non\r\n"
                                         "Connection: close\r\n"));
    QTRY_COMPARE(https.streamsEnded, 1);
    QVERIFY2(https.streamedBytes < 16 * 1024 * 1024, QByteArray::number(https.streamedBytes));
}

// Reads separated by '|'; the text expected on Complete.
void tst_HttpsGet::headReader_data()
{
    QTest::addColumn<QByteArray>("reads");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");
    const int complete = int(HttpHeadReader::Status::Complete);
    const int incomplete = int(HttpHeadReader::Status::Incomplete);
    const int tooLarge = int(HttpHeadReader::Status::TooLarge);
    const int malformed = int(HttpHeadReader::Status::Malformed);
    QTest::newRow("body left alone")
        << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody\r\n\r\n") << 100 << complete
        << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n");
    QTest::newRow("cut anywhere") << QByteArray("HT|TP/1.1 302 Found\r|\nLocation: x\r\n\r|\n")
                                  << 100 << complete
                                  << QByteArray("HTTP/1.1 302 Found\r\nLocation: x\r\n");
    // Bare LF line ends come back as CR LF in the text.
    QTest::newRow("bare LF") << QByteArray("HTTP/1.0 401\nA: b\n\n") << 100 << complete
                             << QByteArray("HTTP/1.0 401\r\nA: b\r\n");
    // Empty lines before the status line are skipped and are not part of the text.
    QTest::newRow("empty lines before the status line")
        << QByteArray("\r\n\r\nHTTP/1.1 200 OK\r\n\r\n") << 100 << complete
        << QByteArray("HTTP/1.1 200 OK\r\n");
    // The 100 head and its X: 1 line are dropped, so only the final head is returned.
    QTest::newRow("interim answer skipped")
        << QByteArray("HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 200 OK\r\n\r\n") << 100
        << complete << QByteArray("HTTP/1.1 200 OK\r\n");
    QTest::newRow("head not finished")
        << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n") << 100 << incomplete << QByteArray();
    // 17 bytes of status line and 2 of empty line.
    QTest::newRow("limit exactly") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << 19 << complete
                                   << QByteArray("HTTP/1.1 200 OK\r\n");
    QTest::newRow("one byte over the limit")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << 18 << tooLarge << QByteArray();
    // Each "HTTP/1.1 100 A" head takes 18 bytes with its blank line, so five of them make 90
    // bytes, past 60, although none of them is final.
    QTest::newRow("interim answers count")
        << QByteArray("HTTP/1.1 100 A\r\n\r\n").repeated(5) << 60 << tooLarge << QByteArray();
    // A head must start with HTTP and carry a three-digit status code of at least 100 and below
    // 600; each row from here breaks one of these.
    QTest::newRow("no HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << 100 << malformed << QByteArray();
    QTest::newRow("no status code")
        << QByteArray("HTTP/1.1 OK\r\n\r\n") << 100 << malformed << QByteArray();
    QTest::newRow("status code too long")
        << QByteArray("HTTP/1.1 2000\r\n\r\n") << 100 << malformed << QByteArray();
    // Found by fuzzing: a code below 100 was taken as a final answer.
    QTest::newRow("status code 023")
        << QByteArray("HTTP/1.0 023 F\n\n") << 100 << malformed << QByteArray();
    QTest::newRow("status code 600")
        << QByteArray("HTTP/1.1 600 X\r\n\r\n") << 100 << malformed << QByteArray();
}

void tst_HttpsGet::headReader()
{
    QFETCH(QByteArray, reads);
    QFETCH(int, limit);
    QFETCH(int, status);
    QFETCH(QByteArray, text);
    // The limit bounds every byte of the head read so far, interim answers included.
    HttpHeadReader reader{std::size_t(limit)};
    for (const QByteArray& read : reads.split('|'))
        reader.feed(std::string_view(read.constData(), std::size_t(read.size())));
    QCOMPARE(int(reader.status()), status);
    // text() is compared only once the reader has decided, never on Incomplete.
    if (status != int(HttpHeadReader::Status::Incomplete))
        QCOMPARE(QByteArray::fromStdString(reader.text()), text);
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
    // The fixture serves the named certificate and the handshake must fail, so the connection is
    // counted but never encrypted, and the request carrying the password is never sent.
    HttpsFixture https(certificate);
    https.on("/a", [](const HttpsFixture::Request&) { return QByteArray("HTTP/1.1 200 OK\r\n"); });
    const auto result = httpsGet(str(https.url("/a")), "Authorization: Passport1.4 pwd=secret");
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
    // An empty optional makes the handler send nothing, so only the 300 ms limit can end the get,
    // well within 5 s.
    silent.on("/a", [](const HttpsFixture::Request&) { return std::optional<QByteArray>(); });
    QElapsedTimer clock;
    clock.start();
    auto result = httpsGet(str(silent.url("/a")), "", 300ms);
    QCOMPARE(int(result.failure), int(HttpsFailure::Timeout));
    QVERIFY(clock.elapsed() < 5000);

    // Nothing listening.
    quint16 port = 0;
    {
        // The fixture is destroyed at the end of the block, so nothing listens on its port and the
        // result is Network, not Timeout.
        HttpsFixture gone;
        port = gone.port();
    }
    result = httpsGet("https://127.0.0.1:" + std::to_string(port) + "/a", "");
    QCOMPARE(int(result.failure), int(HttpsFailure::Network));

    // Only https, and nothing is sent otherwise.
    HttpsFixture https;
    // A plain http URL, text with no scheme, an https URL with no host and an empty string are
    // each refused with BadUrl before any connection, as connections stays 0.
    for (const std::string& url :
         {"http://127.0.0.1:" + std::to_string(https.port()) + "/a", std::string("not a url"),
          std::string("https:///a"), std::string()}) {
        QCOMPARE(int(httpsGet(url, "").failure), int(HttpsFailure::BadUrl));
    }
    QCOMPARE(https.connections, 0);
}

// An abort closes the connection at once and reports nothing, its time limit included; the
// request object can then start another, whose answer alone comes back.
void tst_HttpsGet::abortReportsNothing()
{
    HttpsFixture https;
    https.stream("/endless", "HTTP/1.1 200 OK\r\n", "X-Pad: 0123456789\r\n");
    https.on("/silent", [](const HttpsFixture::Request&) { return std::optional<QByteArray>(); });
    platform::HttpsRequest request;
    QList<platform::HttpsResult> answers;
    connect(&request, &platform::HttpsRequest::finished,
            [&](const platform::HttpsResult& result) { answers.append(result); });
    platform::HttpsLimits limits;
    // 1 << 30 bytes keeps the endless head under the limit, so only abort() can end the first
    // request.
    limits.headerBytes = std::size_t(1) << 30;
    request.start(str(https.url("/endless")), "", 300ms, limits);
    QTRY_VERIFY(https.streamedBytes > 0);
    // abort() comes once bytes are flowing and before the 300 ms limit; it stops the request at
    // once, and the server sees the close.
    request.abort();
    QVERIFY(!request.running());
    QTRY_COMPARE(https.streamsEnded, 1);

    QElapsedTimer clock;
    clock.start();
    // The same object starts again, and the single Timeout answer after about 1 s shows that
    // neither the abort nor the first request's 300 ms limit was reported.
    request.start(str(https.url("/silent")), "", 1000ms);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 10000);
    QVERIFY2(clock.elapsed() >= 900, QByteArray::number(clock.elapsed()));
    QCOMPARE(int(answers.front().failure), int(HttpsFailure::Timeout));
    QVERIFY(!request.running());
}

QTEST_MAIN(tst_HttpsGet)
#include "tst_HttpsGet.moc"
