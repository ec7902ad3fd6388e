// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the sign-in of the real main window against scripted servers on loopback: the
// handshake byte for byte, redirections, the server's refusals and sign-off, boxes open side by
// side while the input is read, the login panel's behaviour, the reader's limits and the
// Passport exchange.
#include "HttpsFixture.h"
#include "LoopbackSettings.h"
#include "TestSupport.h"
#include "UNotification.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace {

const QByteArray Account = "alice@tandril.test";
const QByteArray Challenge = "lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fm%2Ex,ct=1,tpf=4f";
const QByteArray Success = "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,"
                           "from-PP='t=53*1hAu$$&p=5eK!y$$',ru=http://m\r\n";

QByteArray qry(int id, const QByteArray& challenge)
{
    return "QRY " + QByteArray::number(id) + " MJRG3105B!84DCD0 32\r\n" +
           QCryptographicHash::hash(challenge + "B3NQW?LKTR8ZP%HD", QCryptographicHash::Md5)
               .toHex();
}

QByteArray redirection(const ScriptedServer& to, const QByteArray& after = " 0 127.0.0.1:1863")
{
    return "XFR 3 NS 127.0.0.1:" + QByteArray::number(to.port()) + after + "\r\n";
}

} // namespace

class tst_SignIn : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fullSequence();
    void redirections();
    void malformedRedirectionsIgnored();
    void refusedAndSignedOff();
    void boxesStayOpenWhileReading();
    void unknownLinesIgnored();

    void emptyPassword();
    void nothingListening();
    void connectionLost();
    void closingWhileSignedIn();
    void signInAgainAfterFailure();

    void readerLimits_data();
    void readerLimits();
    void notPayloadDropped();

    void passportExchangeReentered();
    void closedDuringPassport();
    void staleLoginAfterNewSignIn();

private:
    // Button1 through the dispatch server's redirection, up to "VER 4" on the notification server.
    void reachNotificationServer();
    // A window whose session starts at dispatchPort on 127.0.0.1 and asks m_https's nexus.
    void makeForm(quint16 dispatchPort);
    int rows() const
    {
        return m_form->ListView1->model() ? m_form->ListView1->model()->rowCount() : 0;
    }

    std::unique_ptr<BoxRecorder> m_boxes;
    std::unique_ptr<ScriptedServer> m_dispatch;
    std::unique_ptr<ScriptedServer> m_ns;
    std::unique_ptr<HttpsFixture> m_https;
    std::unique_ptr<TForm1> m_form;
};

void tst_SignIn::init()
{
    m_boxes = std::make_unique<BoxRecorder>();
    m_dispatch = std::make_unique<ScriptedServer>();
    m_ns = std::make_unique<ScriptedServer>();
    m_https = std::make_unique<HttpsFixture>();
    m_https->on("/rdr/pprdr.asp", [this](const HttpsFixture::Request&) {
        return "HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.Net,DALogin=127.0.0.1:" +
               QByteArray::number(m_https->port()) + "/login2.srf\r\n";
    });
    m_https->on("/login2.srf", [](const HttpsFixture::Request&) { return Success; });
    makeForm(m_dispatch->port());
}

void tst_SignIn::makeForm(quint16 dispatchPort)
{
    SessionSettings settings = loopbackSettings(dispatchPort);
    settings.nexusUrl = m_https->url("/rdr/pprdr.asp").toStdString();
    m_form = std::make_unique<TForm1>(settings);
    m_form->UserEdit->setText(QString::fromLatin1(Account));
    m_form->PassEdit->setText(QStringLiteral("secret"));
}

void tst_SignIn::cleanup()
{
    m_form.reset();
    m_https.reset();
    m_ns.reset();
    m_dispatch.reset();
    m_boxes.reset();
    platform::SetBusyCursor(false);
}

void tst_SignIn::reachNotificationServer()
{
    m_form->Button1Click();
    QVERIFY(m_dispatch->waitForReceived("VER 1 MSNP8 CVR0\r\n"));
    m_dispatch->send("VER 1 MSNP8 CVR0\r\n");
    QVERIFY(m_dispatch->waitForReceived("\r\nCVR 2 "));
    m_dispatch->send("CVR 2 5.0.0540 5.0.0540 1.0.0000 http://d http://m\r\n");
    QVERIFY(m_dispatch->waitForReceived("\r\nUSR 3 TWN I " + Account + "\r\n"));
    m_dispatch->send(redirection(*m_ns));
    QVERIFY(m_ns->waitForReceived("VER 4 MSNP8 CVR0\r\n"));
}

// The whole sign-in on the wire, each byte, with the Passport exchange in the middle.
void tst_SignIn::fullSequence()
{
    reachNotificationServer();
    QCOMPARE(m_dispatch->received(), "VER 1 MSNP8 CVR0\r\n"
                                     "CVR 2 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " +
                                         Account +
                                         "\r\n"
                                         "USR 3 TWN I " +
                                         Account + "\r\n");
    QTRY_VERIFY(m_dispatch->client()->state() == QAbstractSocket::UnconnectedState);

    m_ns->send("VER 4 MSNP8 CVR0\r\n");
    QVERIFY(m_ns->waitForReceived("\r\nCVR 5 "));
    m_ns->send("CVR 5 5.0.0540 5.0.0540 1.0.0000 http://d http://m\r\n");
    QVERIFY(m_ns->waitForReceived("\r\nUSR 6 "));
    m_ns->send("USR 6 TWN S " + Challenge + "\r\n");
    QVERIFY(m_ns->waitForReceived("\r\nUSR 7 "));
    m_ns->send("USR 7 OK " + Account + " Caf%C3%A9 1 0\r\n");
    QVERIFY(m_ns->waitForReceived("SYN 8 0\r\n"));
    QCOMPARE(m_form->Session().OwnDisplayName(), latin1("Café"));

    // Challenges: spaces in the challenge stay in it; no line end after the digits.
    m_ns->send("CHL 0 15570131571988941333\r\nCHL 0 a b  c\r\n");
    QVERIFY(m_ns->waitForReceived(qry(10, "a b  c")));
    QCOMPARE(m_ns->received(), "VER 4 MSNP8 CVR0\r\n"
                               "CVR 5 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " +
                                   Account +
                                   "\r\n"
                                   "USR 6 TWN I " +
                                   Account +
                                   "\r\n"
                                   "USR 7 TWN S t=53*1hAu$$&p=5eK!y$$\r\n"
                                   "SYN 8 0\r\n" +
                                   qry(9, "15570131571988941333") + qry(10, "a b  c"));

    QCOMPARE(m_https->requests.size(), 2);
    QCOMPARE(m_https->requests[1].header("Authorization"),
             "Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Etandril%2Etest,"
             "sign-in=alice%40tandril.test,pwd=secret," +
                 Challenge);
    QVERIFY(m_boxes->boxes.empty());
    QVERIFY(m_form->Session().Connected());
}

// Each redirection moves the session to the other socket and closes the old one unreported.
void tst_SignIn::redirections()
{
    reachNotificationServer();
    ScriptedServer second;
    m_ns->send(redirection(second, "")); // no words after the port
    QVERIFY(second.waitForReceived("VER 5 MSNP8 CVR0\r\n"));
    QTRY_VERIFY(m_ns->client()->state() == QAbstractSocket::UnconnectedState);
    QVERIFY(m_form->Session().Connected());

    ScriptedServer third;
    second.send(redirection(third, " 0 127.0.0.1:1863 extra"));
    QVERIFY(third.waitForReceived("VER 6 MSNP8 CVR0\r\n"));
    QTRY_VERIFY(second.client()->state() == QAbstractSocket::UnconnectedState);
    third.send("VER 6 MSNP8 CVR0\r\n");
    QVERIFY(third.waitForReceived("\r\nCVR 7 "));
    QVERIFY(m_boxes->boxes.empty());
}

void tst_SignIn::malformedRedirectionsIgnored()
{
    reachNotificationServer();
    const QByteArray port = QByteArray::number(m_dispatch->port());
    for (const QByteArray& line : QList<QByteArray>{
             "XFR 9 NS host.example:" + port, "XFR 9 NS 127.0.0.1",
             "XFR 9 NS 127.0.0.1:" + port + "x", QByteArray("XFR 9 NS 127.0.0.1:70000"),
             "XFR 9 NS 127.0.0.1:-" + port, QByteArray("XFR 9 NS "), "XFR 9 ns 127.0.0.1:" + port})
        m_ns->send(line + "\r\n");
    m_ns->send("VER 4 MSNP8 CVR0\r\n");
    QVERIFY(m_ns->waitForReceived("\r\nCVR 5 "));
    QVERIFY(m_form->Session().Connected());
    // No connection anywhere else: the dispatch server's, which the session left, is the last.
    QCOMPARE(m_dispatch->client()->state(), QAbstractSocket::UnconnectedState);
}

// "911", then the server closing: one box, the session is over. "OUT": its box, and the list
// emptied after it.
void tst_SignIn::refusedAndSignedOff()
{
    reachNotificationServer();
    m_ns->send("911 6\r\n");
    QTRY_COMPARE(m_boxes->texts(),
                 QStringList{QStringLiteral("Nom d'utilisateur ou mot de passe incorrect")});
    const auto& box = m_boxes->boxes.front();
    QCOMPARE(box.caption, std::string("Tandril"));
    QCOMPARE(int(box.icon), int(platform::BoxIcon::Stop));
    QCOMPARE(int(box.modality), int(platform::BoxModality::Ownerless));
    QVERIFY(m_ns->waitForReceived("VER 4 MSNP8 CVR0\r\nOUT\r\n"));
    QVERIFY(m_form->Button1->isEnabled() && m_form->UserEdit->isEnabled() &&
            m_form->PassEdit->isEnabled());
    QVERIFY(!platform::IsBusyCursor());
    // The session closed the connection itself: nothing more is said about it.
    QTRY_VERIFY(m_ns->client()->state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(m_boxes->boxes.size(), std::size_t(1));

    // Signed off by the server while contacts are listed.
    cleanup();
    init();
    reachNotificationServer();
    m_form->AddContactItem("bob@tandril.test", "Bob", 11);
    const int before = rows();
    int inBox = -1;
    m_boxes->whileOpen = [&](const platform::MessageBoxRequest&) { inBox = rows(); };
    m_ns->send("OUT OTH\r\n");
    QTRY_COMPARE(m_boxes->texts(),
                 QStringList{QString::fromUtf8("Connexion terminée par le serveur")});
    QCOMPARE(inBox, before);
    QCOMPARE(rows(), 0);
    QVERIFY(m_ns->waitForReceived("VER 4 MSNP8 CVR0\r\nOUT\r\n"));
}

// Lines that come while a box is open are handled at once: their boxes wait in line, nothing is
// lost or handled twice; an end of the session among them stops the reading, and the window is
// back to its login panel once its box, the last in line, is dismissed.
void tst_SignIn::boxesStayOpenWhileReading()
{
    reachNotificationServer();
    m_boxes->mode = BoxRecorder::Answer::Held;
    m_ns->send("Inbox-Unread: 3\r\n");
    QTRY_COMPARE(m_boxes->boxes.size(), std::size_t(1));
    m_ns->send("Inbox-Unread: 4\r\nOUT SSD\r\nInbox-Unread: 5\r\n");
    QTRY_COMPARE(platform::WaitingBoxes(), std::size_t(2));
    QCOMPARE(m_boxes->boxes.size(), std::size_t(1));
    QCOMPARE(m_boxes->open, 1);
    QTRY_VERIFY(m_ns->client()->state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(m_ns->received(), QByteArray("VER 4 MSNP8 CVR0\r\nOUT\r\n"));
    QVERIFY(!m_form->Button1->isEnabled());
    m_boxes->answer(0);
    m_boxes->answer(1);
    QVERIFY(!m_form->Button1->isEnabled());
    m_boxes->answer(2);
    QVERIFY(m_form->Button1->isEnabled());
    QCOMPARE(m_boxes->texts(),
             (QStringList{QStringLiteral("Vous avez 3 email(s) non-lu(s)."),
                          QStringLiteral("Vous avez 4 email(s) non-lu(s)."),
                          QString::fromUtf8("Connexion terminée par le serveur")}));
    QCOMPARE(platform::WaitingBoxes(), std::size_t(0));
    QCOMPARE(m_boxes->open, 0);
}

void tst_SignIn::unknownLinesIgnored()
{
    reachNotificationServer();
    m_ns->send("\r\n\n"
               "VE\r\n"
               "Ver 1 MSNP8\r\n"
               "ver 1\r\n"
               "912 6\r\n"
               "MSG Hotmail Hotmail 0\r\n"
               "QRY 9\r\n"
               "XFR 9 XX 127.0.0.1:1\r\n"
               "USR 9 TWN I x\r\n");
    m_ns->send("VER 4 MSNP8 CVR0\r\n");
    QVERIFY(m_ns->waitForReceived("\r\nCVR 5 "));
    QCOMPARE(m_ns->received(), "VER 4 MSNP8 CVR0\r\nCVR 5 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 "
                               "MSMSGS " +
                                   Account + "\r\n");
    QVERIFY(m_boxes->boxes.empty());
    QCOMPARE(m_https->requests.size(), 0);
}

void tst_SignIn::emptyPassword()
{
    m_form->PassEdit->clear();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->UserEdit->setFocus();
    QTest::keyClick(m_form->UserEdit, Qt::Key_Return);
    QTRY_VERIFY(m_form->PassEdit->hasFocus());
    QVERIFY(m_form->Button1->isEnabled() && m_form->UserEdit->isEnabled());
    QVERIFY(!platform::IsBusyCursor());
    QCOMPARE(int(m_form->Session().CurrentPhase()), int(NotificationSession::Phase::Idle));
    QVERIFY(!m_dispatch->hasClient());
    QVERIFY(m_boxes->boxes.empty());
}

void tst_SignIn::nothingListening()
{
    quint16 port = 0;
    {
        ScriptedServer gone;
        port = gone.port();
    }
    makeForm(port);
    m_form->Button1Click();
    QVERIFY(platform::IsBusyCursor());
    QVERIFY(!m_form->Button1->isEnabled());
    QTRY_COMPARE(m_boxes->texts(), QStringList{QStringLiteral("Erreur de connexion")});
    const auto& box = m_boxes->boxes.front();
    QCOMPARE(box.caption, std::string("Tandril"));
    QCOMPARE(int(box.icon), int(platform::BoxIcon::Stop));
    QCOMPARE(int(box.modality), int(platform::BoxModality::Ownerless));
    QVERIFY(m_form->Button1->isEnabled() && m_form->UserEdit->isEnabled() &&
            m_form->PassEdit->isEnabled());
    QVERIFY(!platform::IsBusyCursor());
}

void tst_SignIn::connectionLost()
{
    reachNotificationServer();
    m_ns->closeClient();
    QTRY_COMPARE(m_boxes->texts(), QStringList{QStringLiteral("Connexion perdue")});
    QVERIFY(m_form->Button1->isEnabled());
}

void tst_SignIn::closingWhileSignedIn()
{
    reachNotificationServer();
    m_ns->send("VER 4 MSNP8 CVR0\r\nUSR 7 OK " + Account + " Bob 1 0\r\n");
    QVERIFY(m_ns->waitForReceived("SYN 6 0\r\n"));
    m_form->show();
    m_form->close();
    QVERIFY(m_ns->waitForReceived("SYN 6 0\r\nOUT\r\n"));
    QTRY_VERIFY(m_ns->client()->state() == QAbstractSocket::UnconnectedState);
    QTest::qWait(0);
    QVERIFY(m_boxes->boxes.empty());
}

void tst_SignIn::signInAgainAfterFailure()
{
    reachNotificationServer();
    m_ns->send("911 6\r\n");
    QTRY_COMPARE(m_boxes->boxes.size(), std::size_t(1));
    m_dispatch->clearReceived();
    m_form->Button1Click();
    QVERIFY(m_dispatch->waitForReceived("VER 1 MSNP8 CVR0\r\n"));
    QCOMPARE(m_dispatch->received(), QByteArray("VER 1 MSNP8 CVR0\r\n"));
    QVERIFY(!m_form->Button1->isEnabled());
    // The old notification connection was closed by us: no "Connexion perdue".
    QTRY_VERIFY(m_ns->client()->state() == QAbstractSocket::UnconnectedState);
    m_dispatch->send("VER 1 MSNP8 CVR0\r\n");
    QVERIFY(m_dispatch->waitForReceived("\r\nCVR 2 "));
    QCOMPARE(m_boxes->boxes.size(), std::size_t(1));
}

// Input the reader cannot frame ends the session as a lost connection.
void tst_SignIn::readerLimits_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("line over 64 KiB") << QByteArray(64 * 1024 + 1, 'x');
    QTest::newRow("NOT length not decimal") << QByteArray("NOT 1x\r\n");
    QTest::newRow("NOT length negative") << QByteArray("NOT -3\r\nabc\r\n");
}

void tst_SignIn::readerLimits()
{
    QFETCH(QByteArray, input);
    reachNotificationServer();
    m_ns->send(input);
    QTRY_COMPARE(m_boxes->texts(), QStringList{QStringLiteral("Connexion perdue")});
    QTRY_VERIFY(m_ns->client()->state() == QAbstractSocket::UnconnectedState);
    QVERIFY(!m_form->Session().Connected());
}

// A NOT payload is dropped, also when it comes in parts, and the line after it is handled. Were
// the payload not dropped, "abcInbox-Unread: 2" would be an unknown line and no box would show.
void tst_SignIn::notPayloadDropped()
{
    reachNotificationServer();
    m_ns->send("NOT 3\r\nabcInbox-Unread: 2\r\n");
    QTRY_COMPARE(m_boxes->boxes.size(), std::size_t(1));

    // The challenge's answer shows that the bytes written with it have been read.
    m_ns->send("CHL 0 1\r\nNOT 5\r\nab");
    QVERIFY(m_ns->waitForReceived(qry(5, "1")));
    m_ns->send("cdeInbox-Unread: 7\r\n");
    QTRY_COMPARE(m_boxes->boxes.size(), std::size_t(2));
    QCOMPARE(m_boxes->texts(), (QStringList{QStringLiteral("Vous avez 2 email(s) non-lu(s)."),
                                            QStringLiteral("Vous avez 7 email(s) non-lu(s).")}));
}

// While the login waits, lines are still handled (a challenge answered, a box shown); the
// refusal that comes after the session ended says nothing, and no ticket goes out. The steps run
// from inside the exchange's wait, as the service's lines would.
void tst_SignIn::passportExchangeReentered()
{
    bool inside = false;
    m_https->on("/login2.srf", [&](const HttpsFixture::Request&) {
        QTimer::singleShot(0, this, [&] {
            m_ns->send("CHL 0 42\r\n");
            QVERIFY(m_ns->waitForReceived(qry(5, "42")));
            m_ns->send("911 0\r\n");
            QTRY_COMPARE(m_boxes->boxes.size(), std::size_t(1));
            m_https->answerHeld("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 "
                                "da-status=failed,cbtxt=Compte%20inconnu%20%C3%A0%20Tandril\r\n");
            inside = true;
        });
        return std::optional<QByteArray>();
    });
    reachNotificationServer();
    m_ns->send("USR 6 TWN S " + Challenge + "\r\n");
    // The session ended with "911": the refusal that follows says nothing more, and no ticket
    // goes to a connection that is closed.
    QTRY_VERIFY(inside);
    QTRY_VERIFY(m_ns->client()->state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(m_ns->received(), "VER 4 MSNP8 CVR0\r\n" + qry(5, "42") + "OUT\r\n");
    QCOMPARE(m_boxes->texts(),
             QStringList{QStringLiteral("Nom d'utilisateur ou mot de passe incorrect")});
    QVERIFY(m_form->Button1->isEnabled());
}

// Closing the window while the login waits: "OUT" goes out, the exchange stops, nothing follows.
void tst_SignIn::closedDuringPassport()
{
    m_https->on("/login2.srf", [&](const HttpsFixture::Request&) {
        QTimer::singleShot(0, this, [&] { m_form->close(); });
        return std::optional<QByteArray>();
    });
    reachNotificationServer();
    m_form->show();
    QElapsedTimer clock;
    clock.start();
    m_ns->send("USR 6 TWN S " + Challenge + "\r\n");
    QVERIFY(m_ns->waitForReceived("VER 4 MSNP8 CVR0\r\nOUT\r\n"));
    QVERIFY(clock.elapsed() < 10000); // the wait ended with the window, not at its time limit
    QTRY_VERIFY(m_ns->client()->state() == QAbstractSocket::UnconnectedState);
    QCOMPARE(m_ns->received(), QByteArray("VER 4 MSNP8 CVR0\r\nOUT\r\n"));
    QCOMPARE(m_https->requests.size(), 2);
    QVERIFY(m_boxes->boxes.empty());
    QVERIFY(!m_form->isVisible());
}

// The user starts a new sign-in while an earlier login still waits (an error box re-enabled the
// button). When the old login answers, its ticket must not go to the new session's server.
void tst_SignIn::staleLoginAfterNewSignIn()
{
    ScriptedServer ns2;
    bool holding = true;
    bool inside = false;
    m_https->on("/login2.srf", [&](const HttpsFixture::Request&) -> std::optional<QByteArray> {
        if (!holding)
            return Success;
        QTimer::singleShot(0, this, [&] {
            m_ns->send("911 0\r\n");
            QTRY_COMPARE(m_boxes->boxes.size(), std::size_t(1));
            QVERIFY(m_form->Button1->isEnabled());
            m_dispatch->clearReceived();
            m_form->Button1Click();
            QVERIFY(m_dispatch->waitForReceived("VER 1 MSNP8 CVR0\r\n"));
            m_dispatch->send("VER 1 MSNP8 CVR0\r\n");
            QVERIFY(m_dispatch->waitForReceived("\r\nCVR 2 "));
            m_dispatch->send("CVR 2 5.0.0540 5.0.0540 1.0.0000 http://d http://m\r\n");
            QVERIFY(m_dispatch->waitForReceived("\r\nUSR 3 TWN I "));
            m_dispatch->send(redirection(ns2));
            QVERIFY(ns2.waitForReceived("VER 4 MSNP8 CVR0\r\n"));
            holding = false;
            m_https->answerHeld(Success);
            inside = true;
        });
        return std::nullopt;
    });
    reachNotificationServer();
    m_ns->send("USR 6 TWN S " + Challenge + "\r\n");
    QTRY_VERIFY(inside);

    // The new session goes on to its own login and its own ticket, with its own ids.
    ns2.send("VER 4 MSNP8 CVR0\r\n");
    QVERIFY(ns2.waitForReceived("\r\nCVR 5 "));
    ns2.send("CVR 5 5.0.0540 5.0.0540 1.0.0000 http://d http://m\r\n");
    QVERIFY(ns2.waitForReceived("\r\nUSR 6 "));
    ns2.send("USR 6 TWN S " + Challenge + "\r\n");
    QVERIFY(ns2.waitForReceived("\r\nUSR 7 "));
    QCOMPARE(ns2.received(), "VER 4 MSNP8 CVR0\r\n"
                             "CVR 5 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " +
                                 Account + "\r\nUSR 6 TWN I " + Account +
                                 "\r\nUSR 7 TWN S t=53*1hAu$$&p=5eK!y$$\r\n");
}

QTEST_MAIN(tst_SignIn)
#include "tst_SignIn.moc"
