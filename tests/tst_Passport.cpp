// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the Passport login: the Authorization header and the reading of answers, then the
// whole exchange of the real main window, signing in at a scripted dispatch server, against an
// HTTPS fixture (nexus, login, redirections, refusals, refused certificates, time limit, a window
// closed in the middle).
#include "HttpsFixture.h"
#include "LoopbackSettings.h"
#include "Passport.h"
#include "TandrilConfig.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "support/TraceCapture.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

std::string str(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

const std::string Challenge =
    "lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Etandril%2Etest,"
    "ct=1062764229,kpp=1,kv=5,ver=2.1.0173.1,tpf=43f8a4c8ed940c04e3740be46c4d1619";
const QByteArray Success = "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,"
                           "tname=MSPAuth,from-PP='t=53*1hAu$$&p=5eK!y$$',ru=http://m\r\n";
const std::string Ticket = "t=53*1hAu$$&p=5eK!y$$";

std::string origin()
{
    std::string text = "http%3A%2F%2Fmessenger%2E";
    for (const char* c = tandril::config::MailDomain; *c; ++c)
        text += *c == '.' ? std::string("%2E") : std::string(1, *c);
    return text;
}

} // namespace

class tst_Passport : public QObject
{
    Q_OBJECT
private slots:
    void signInValue_data();
    void signInValue();
    void authorizationHeader_data();
    void authorizationHeader();
    void readsAnswer_data();
    void readsAnswer();

    void init();
    void cleanup();
    void successAndNexusOncePerProcess();
    void redirections_data();
    void redirections();
    void refusals_data();
    void refusals();
    void refusedCertificates();
    void unreachableLoginAskedAgain();
    void plainHttpLoginRefused();
    void nexusWithoutLogin();
    void windowClosedDuringRequest();
    void traceHidesCredentials();

private:
    // A nexus that sends the login to the same fixture's /login2.srf; a window whose session
    // asks it.
    void serveNexus(HttpsFixture& https,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        https.on("/rdr/pprdr.asp", [&https](const HttpsFixture::Request&) {
            return "HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.Net,DALogin=127.0.0.1:" +
                   QByteArray::number(https.port()) + "/login2.srf,DAReg=https://x/y\r\n";
        });
        makeForm(https, timeout);
    }
    // A window signing in at m_dispatch whose session asks https's nexus.
    void makeForm(const HttpsFixture& https,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        SessionSettings settings = loopbackSettings(m_dispatch->port());
        settings.nexusUrl = str(https.url("/rdr/pprdr.asp"));
        settings.passportTimeout = timeout;
        m_form = std::make_unique<TForm1>(settings);
        m_form->UserEdit->setText(QStringLiteral("alice@tandril.test"));
        m_form->PassEdit->setText(QStringLiteral("p,%w rd"));
    }
    // Signs in with the login panel; the dispatch server asks for a ticket for challenge. The
    // ticket the session then sends ("USR 4 TWN S <ticket>"), "" once the session failed, or
    // "<closed>" once the window closed.
    std::string ticketFor(const std::string& challenge);
    int count(const HttpsFixture& https, const QByteArray& path)
    {
        int n = 0;
        for (const auto& request : https.requests)
            n += request.path == path;
        return n;
    }

    std::unique_ptr<ScriptedServer> m_dispatch;
    std::unique_ptr<TForm1> m_form;
};

std::string tst_Passport::ticketFor(const std::string& challenge)
{
    int failures = 0;
    // Counted while this call runs only: the window outlives it.
    struct Counting
    {
        QMetaObject::Connection connection;
        ~Counting() { QObject::disconnect(connection); }
    } counting{QObject::connect(&m_form->Session(), &NotificationSession::sessionFailed,
                                m_form.get(), [&] { ++failures; })};
    // Each sign-in is a new connection, whose bytes alone are looked at.
    const QTcpSocket* earlier = m_dispatch->client();
    m_form->Button1Click();
    if (!QTest::qWaitFor([&] { return m_dispatch->client() && m_dispatch->client() != earlier; }))
        return "<no connection>";
    if (!m_dispatch->answerWhen("VER 1 ", "VER 1 MSNP8 CVR0\r\n") ||
        !m_dispatch->answerWhen("\r\nCVR 2 ",
                                "CVR 2 5.0.0540 5.0.0540 1.0.0000 http://d http://m\r\n") ||
        !m_dispatch->answerWhen("\r\nUSR 3 TWN I alice@tandril.test\r\n",
                                "USR 3 TWN S " + QByteArray::fromStdString(challenge) + "\r\n"))
        return "<no sign-in>";
    const QByteArray sent = "\r\nUSR 4 TWN S ";
    if (!QTest::qWaitFor(
            [&] {
                const QByteArray all = m_dispatch->received();
                return failures > 0 || m_form->Session().Closed() ||
                       (all.contains(sent) && all.endsWith("\r\n"));
            },
            20000))
        return "<no answer>";
    if (failures > 0)
        return {};
    if (m_form->Session().Closed())
        return "<closed>";
    const QByteArray all = m_dispatch->received();
    const qsizetype start = all.indexOf(sent) + sent.size();
    return str(all.mid(start, all.size() - 2 - start));
}

void tst_Passport::signInValue_data()
{
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("one @") << QByteArray("a@b") << QByteArray("a%40b");
    QTest::newRow("two @") << QByteArray("a@b@c") << QByteArray("a%40b@c");
    QTest::newRow("no @") << QByteArray("alice") << QByteArray("%40alice");
    QTest::newRow("nothing else encoded") << QByteArray("a+b %@x.y") << QByteArray("a+b %%40x.y");
}

void tst_Passport::signInValue()
{
    QFETCH(QByteArray, account);
    QFETCH(QByteArray, value);
    QCOMPARE(QByteArray::fromStdString(passport::signInValue(str(account))), value);
}

// Passwords as typed (Windows-1252 bytes) and the pwd field that carries them.
void tst_Passport::authorizationHeader_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("comma and percent") << QByteArray("p,w%d") << QByteArray("p%2Cw%25d");
    QTest::newRow("escape look-alike")
        << QByteArray("p%41ss,w0rd") << QByteArray("p%2541ss%2Cw0rd");
    QTest::newRow("accents, in UTF-8") << QByteArray("\xE9t\xE9") << QByteArray("%C3%A9t%C3%A9");
    QTest::newRow("euro sign, in UTF-8") << QByteArray("5\x80") << QByteArray("5%E2%82%AC");
    QTest::newRow("space") << QByteArray("p w") << QByteArray("p%20w");
}

void tst_Passport::authorizationHeader()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, field);
    QCOMPARE(passport::authorizationHeader("a@b", password.toStdString(), "lc=1,x=%2E"),
             "Authorization: Passport1.4 OrgVerb=GET,OrgURL=" + origin() +
                 ",sign-in=a%40b,pwd=" + field.toStdString() + ",lc=1,x=%2E");
}

// What is read from raw headers; "-" stands for "not there".
void tst_Passport::readsAnswer_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("ticket");
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("login");
    QTest::newRow("success") << Success << QByteArray::fromStdString(Ticket) << QByteArray("-")
                             << QByteArray("-") << QByteArray("-");
    QTest::newRow("success, quote missing")
        << QByteArray("HTTP/1.1 200 OK\r\nX: da-status=success,from-PP='t=1\r\nY: z\r\n")
        << QByteArray("t=1") << QByteArray("-") << QByteArray("-") << QByteArray("-");
    QTest::newRow("refusal, UTF-8 text")
        << QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 "
                      "da-status=failed,cbtxt=Mot%20de%20passe%20incorrect%20%C3%A9\r\n")
        << QByteArray("-") << QByteArray("Mot de passe incorrect \xe9") << QByteArray("-")
        << QByteArray("-");
    QTest::newRow("redirection")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: https://h:1/l.srf\r\nA: da-status=redir\r\n")
        << QByteArray("-") << QByteArray("-") << QByteArray("https://h:1/l.srf") << QByteArray("-");
    QTest::newRow("nexus")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nPassportURLs: DARealm=P,DALogin=h:2/login2.srf,DAReg=r\r\n")
        << QByteArray("-") << QByteArray("-") << QByteArray("-")
        << QByteArray("https://h:2/login2.srf");
    QTest::newRow("nexus, login last")
        << QByteArray("HTTP/1.1 200 OK\r\nPassportURLs: DALogin=h:2/l\r\nX: y\r\n")
        << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("https://h:2/l");
    QTest::newRow("nothing") << QByteArray() << QByteArray("-") << QByteArray("-")
                             << QByteArray("-") << QByteArray("-");
    // A login address that already has its scheme keeps it; plain http is refused.
    const QByteArray nexus = "HTTP/1.1 200 OK\r\nPassportURLs: DARealm=P,DALogin=";
    QTest::newRow("login with https")
        << nexus + "https://h:2/l,DAReg=r\r\n"
        << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("https://h:2/l");
    QTest::newRow("login with HTTPS")
        << nexus + "HTTPS://h:2/l\r\n"
        << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("HTTPS://h:2/l");
    QTest::newRow("login with http")
        << nexus + "http://h:2/l,DAReg=r\r\n"
        << QByteArray("-") << QByteArray("-") << QByteArray("-") << QByteArray("refused");
    QTest::newRow("login named https.example")
        << nexus + "https.example/l\r\n"
        << QByteArray("-") << QByteArray("-") << QByteArray("-")
        << QByteArray("https://https.example/l");
}

void tst_Passport::readsAnswer()
{
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, ticket);
    QFETCH(QByteArray, refusal);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, login);
    const auto show = [](const std::optional<std::string>& v) {
        return v ? QByteArray::fromStdString(*v) : QByteArray("-");
    };
    QCOMPARE(show(passport::ticket(str(headers))), ticket);
    QCOMPARE(show(passport::refusalText(str(headers))), refusal);
    QCOMPARE(show(passport::redirectTarget(str(headers))), location);
    const passport::LoginAddress address = passport::loginAddress(str(headers));
    switch (address.kind) {
    case passport::LoginAddress::Kind::Missing:
        QCOMPARE(QByteArray("-"), login);
        break;
    case passport::LoginAddress::Kind::PlainHttp:
        QCOMPARE(QByteArray("refused"), login);
        break;
    case passport::LoginAddress::Kind::Https:
        QCOMPARE(QByteArray::fromStdString(address.url), login);
        break;
    }
}

void tst_Passport::init()
{
    m_dispatch = std::make_unique<ScriptedServer>();
}

void tst_Passport::cleanup()
{
    m_form.reset();
    m_dispatch.reset();
    platform::SetBusyCursor(false);
}

void tst_Passport::successAndNexusOncePerProcess()
{
    BoxRecorder boxes;
    HttpsFixture https;
    serveNexus(https);
    https.on("/login2.srf", [](const HttpsFixture::Request&) { return Success; });

    QCOMPARE(ticketFor(Challenge), Ticket);
    QCOMPARE(https.requests.size(), 2);
    QCOMPARE(https.requests[0].path, QByteArray("/rdr/pprdr.asp"));
    QVERIFY(https.requests[0].header("Authorization").isNull());
    QCOMPARE("Authorization: " + https.requests[1].header("Authorization"),
             QByteArray::fromStdString("Authorization: Passport1.4 OrgVerb=GET,OrgURL=" + origin() +
                                       ",sign-in=alice%40tandril.test,pwd=p%2C%25w%20rd," +
                                       Challenge));

    // A later sign-in of the same session goes straight to the login; another window's session
    // asks the nexus for itself.
    m_form->PassEdit->setText(QStringLiteral("x"));
    QCOMPARE(ticketFor("c=1"), Ticket);
    QCOMPARE(count(https, "/rdr/pprdr.asp"), 1);
    QCOMPARE(count(https, "/login2.srf"), 2);
    QVERIFY(https.requests.last().header("Authorization").endsWith(",pwd=x,c=1"));

    makeForm(https);
    QCOMPARE(ticketFor("c=1"), Ticket);
    QCOMPARE(count(https, "/rdr/pprdr.asp"), 2);
    QCOMPARE(count(https, "/login2.srf"), 3);
    QVERIFY(boxes.boxes.empty());
}

void tst_Passport::redirections_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QByteArray>("box");
    QTest::newRow("one") << 1 << false << QByteArray();
    QTest::newRow("two, relative") << 2 << true << QByteArray();
    QTest::newRow("ten") << 10 << false << QByteArray();
    QTest::newRow("loop") << 1000 << false
                          << QByteArray("Trop de redirections du serveur d'authentification");
}

void tst_Passport::redirections()
{
    QFETCH(int, hops);
    QFETCH(bool, relative);
    QFETCH(QByteArray, box);
    BoxRecorder boxes;
    HttpsFixture https;
    serveNexus(https);
    int served = 0;
    const auto hop = [&](const HttpsFixture::Request&) -> std::optional<QByteArray> {
        if (served++ == hops)
            return Success;
        const QByteArray next = "/hop" + QByteArray::number(served);
        return "HTTP/1.1 302 Found\r\nLocation: " + (relative ? next : https.url(next)) + "\r\n";
    };
    https.on("/login2.srf", hop);
    for (int i = 1; i <= 11; ++i)
        https.on("/hop" + QByteArray::number(i), hop);

    const std::string ticket = ticketFor(Challenge);
    const QByteArray authorization = https.requests.last().header("Authorization");
    QVERIFY(authorization.contains("pwd=p%2C%25w%20rd,"));
    for (qsizetype i = 1; i < https.requests.size(); ++i)
        QCOMPARE(https.requests[i].header("Authorization"), authorization);
    if (box.isEmpty()) {
        QCOMPARE(ticket, Ticket);
        QCOMPARE(https.requests.size(), 1 + hops + 1);
        QVERIFY(boxes.boxes.empty());
    } else {
        QVERIFY(ticket.empty());
        QCOMPARE(https.requests.size(), 1 + 11); // the login, then ten redirections followed
        QCOMPARE(boxes.texts(), QStringList{QString::fromLatin1(box)});
    }
}

// Every way the login ends without a ticket shows one box and returns an empty ticket.
void tst_Passport::refusals_data()
{
    QTest::addColumn<QByteArray>("head"); // "silent": no answer at all
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept"); // the login address: forgotten when nothing answered
    QTest::newRow("refusal with text")
        << QByteArray(
               "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 da-status=failed,"
               "srealm=Passport.NET,cbtxt=Mot%20de%20passe%20incorrect%20pour%20Andr%C3%A9\r\n")
        << QString::fromUtf8("Mot de passe incorrect pour André") << true;
    QTest::newRow("refusal with Windows-1252 punctuation")
        << QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 da-status=failed,"
                      "cbtxt=Trop%20d%E2%80%99essais%20%E2%80%93%20r%C3%A9essayez%20%C2%AB%20plus%20"
                      "tard%20%C2%BB\r\n")
        << QString::fromUtf8("Trop d’essais – réessayez « plus tard »") << true;
    QTest::newRow("refusal without text")
        << QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 "
                      "da-status=failed\r\n")
        << QString::fromUtf8("Connexion refusée par le serveur d'authentification") << true;
    QTest::newRow("headers too long")
        << "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(5000, 'x') + "\r\n"
        << QString::fromUtf8("Réponse du serveur d'authentification trop longue") << true;
    QTest::newRow("no answer in time")
        << QByteArray("silent") << QString::fromUtf8("Le serveur d'authentification ne répond pas")
        << false;
    QTest::newRow("redirection to http")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/login2.srf\r\n")
        << QString::fromUtf8("Adresse du serveur d'authentification invalide") << true;
}

void tst_Passport::refusals()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, text);
    QFETCH(bool, kept);
    BoxRecorder boxes;
    HttpsFixture https;
    serveNexus(https, std::chrono::milliseconds(300));
    https.on("/login2.srf", [&](const HttpsFixture::Request&) -> std::optional<QByteArray> {
        if (head == "silent")
            return std::nullopt;
        return head;
    });

    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(boxes.texts(), QStringList{text});
    const auto& box = boxes.boxes.front();
    QCOMPARE(box.caption, std::string("Tandril"));
    QCOMPARE(int(box.icon), int(platform::BoxIcon::Stop));
    QCOMPARE(int(box.modality), int(platform::BoxModality::Ownerless));
    QVERIFY(m_form->Button1->isEnabled() && m_form->PassEdit->isEnabled());
    QCOMPARE(count(https, "/login2.srf"), 1);
    // The next sign-in asks the nexus again only when the login address was forgotten.
    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(count(https, "/rdr/pprdr.asp"), kept ? 1 : 2);
}

// An untrusted nexus or login service gets nothing of the request, the password least of all.
void tst_Passport::refusedCertificates()
{
    BoxRecorder boxes;
    const QString refused = QString::fromUtf8("Certificat du serveur d'authentification refusé");
    HttpsFixture expiredNexus(QStringLiteral("expired"));
    serveNexus(expiredNexus);
    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(boxes.texts(), QStringList{refused});
    QCOMPARE(expiredNexus.connections, 1);
    QVERIFY(expiredNexus.requests.isEmpty());

    // A trusted nexus names a login service whose certificate names another host: that login
    // address is forgotten, and the next sign-in asks the nexus again.
    HttpsFixture https;
    HttpsFixture wrongHostLogin(QStringLiteral("wronghost"));
    wrongHostLogin.on("/login2.srf", [](const HttpsFixture::Request&) { return Success; });
    https.on("/rdr/pprdr.asp", [&](const HttpsFixture::Request&) {
        return "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=127.0.0.1:" +
               QByteArray::number(wrongHostLogin.port()) + "/login2.srf\r\n";
    });
    makeForm(https);
    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(boxes.texts(), (QStringList{refused, refused}));
    QCOMPARE(wrongHostLogin.connections, 1);
    QVERIFY(wrongHostLogin.requests.isEmpty());
    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(count(https, "/rdr/pprdr.asp"), 2);
}

// A login service that cannot be reached is forgotten: the next sign-in asks the nexus, whose
// address may carry its own scheme.
void tst_Passport::unreachableLoginAskedAgain()
{
    BoxRecorder boxes;
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    bool reachable = false;
    HttpsFixture https;
    https.on("/rdr/pprdr.asp", [&](const HttpsFixture::Request&) {
        return "HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.Net,DALogin=HTTPS://127.0.0.1:" +
               QByteArray::number(reachable ? https.port() : port) + "/login2.srf,DAReg=r\r\n";
    });
    https.on("/login2.srf", [](const HttpsFixture::Request&) { return Success; });
    makeForm(https);
    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(boxes.texts(),
             QStringList{QString::fromUtf8("Le serveur d'authentification est injoignable")});

    reachable = true;
    QCOMPARE(ticketFor(Challenge), Ticket);
    QCOMPARE(count(https, "/rdr/pprdr.asp"), 2);
    QCOMPARE(count(https, "/login2.srf"), 1);
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
}

// A nexus that names its login service over plain http is refused before any credentials go.
void tst_Passport::plainHttpLoginRefused()
{
    BoxRecorder boxes;
    HttpsFixture https;
    https.on("/rdr/pprdr.asp", [](const HttpsFixture::Request&) {
        return QByteArray("HTTP/1.1 200 OK\r\nPassportURLs: DALogin=http://127.0.0.1:1/l\r\n");
    });
    makeForm(https);
    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(boxes.texts(), QStringList{QString::fromUtf8("Le serveur Passport a donné une adresse "
                                                          "de connexion non chiffrée (http)")});
    QCOMPARE(https.requests.size(), 1);
    // Not kept: the next sign-in asks the nexus again.
    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(https.requests.size(), 2);
}

// A nexus answer that names no login service is reported, and not kept.
void tst_Passport::nexusWithoutLogin()
{
    BoxRecorder boxes;
    HttpsFixture https;
    bool withLogin = false;
    https.on("/rdr/pprdr.asp", [&](const HttpsFixture::Request&) {
        return withLogin ? "HTTP/1.1 200 OK\r\nPassportURLs: DALogin=127.0.0.1:" +
                               QByteArray::number(https.port()) + "/login2.srf\r\n"
                         : QByteArray("HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.Net\r\n");
    });
    https.on("/login2.srf", [](const HttpsFixture::Request&) { return Success; });
    makeForm(https);

    QCOMPARE(ticketFor(Challenge), std::string());
    QCOMPARE(boxes.texts(), QStringList{QString::fromUtf8(
                                "Le serveur Passport n'a pas donné d'adresse de connexion")});
    QCOMPARE(https.requests.size(), 1);

    withLogin = true;
    QCOMPARE(ticketFor(Challenge), Ticket);
    QCOMPARE(count(https, "/rdr/pprdr.asp"), 2);
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
}

// Closing the window while the login waits ends the exchange at once, with nothing more shown
// and no ticket sent.
void tst_Passport::windowClosedDuringRequest()
{
    BoxRecorder boxes;
    HttpsFixture https;
    serveNexus(https);
    https.on("/login2.srf", [&](const HttpsFixture::Request&) {
        QTimer::singleShot(0, m_form.get(), [&] { m_form->close(); });
        return std::optional<QByteArray>();
    });
    m_form->show();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ticketFor(Challenge), std::string("<closed>"));
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_form->Session().Connected());
    https.answerHeld(Success);
    QTRY_VERIFY(m_dispatch->received().endsWith("OUT\r\n"));
    QVERIFY(!m_dispatch->received().contains("USR 4"));
    QVERIFY(boxes.boxes.empty());
}

// With the Passport trace on, the requests are named, but neither the password, the
// Authorization value nor the ticket is written.
void tst_Passport::traceHidesCredentials()
{
    const TraceCapture capture;
    const QStringList& trace = capture.lines();

    BoxRecorder boxes;
    HttpsFixture https;
    serveNexus(https);
    https.on("/login2.srf", [](const HttpsFixture::Request&) { return Success; });
    QCOMPARE(ticketFor(Challenge), Ticket);

    const QString all = trace.join('\n');
    QVERIFY2(all.contains(QStringLiteral("/login2.srf with credentials")), qPrintable(all));
    QVERIFY(!all.contains(QStringLiteral("p,%w rd")));
    QVERIFY(!all.contains(QStringLiteral("Passport1.4")));
    QVERIFY(!all.contains(QString::fromStdString(Ticket)));
    QVERIFY(!all.contains(QStringLiteral("53*1hAu")));
}

QTEST_MAIN(tst_Passport)
#include "tst_Passport.moc"
