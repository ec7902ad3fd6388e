// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the stand-in service's sign-in side through real sockets: dispatch and notification
// handshake, the HTTPS Passport login, challenges, the contact list download, bad input,
// persistence across a restart and the admin channel.
#include "StandIn.h"

#include "LineConnection.h"
#include "ProtocolText.h"
#include "Service.h"
#include "md5.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

const QStringList Quiet = {QStringLiteral("--no-bots")};

// Appends the fixed suffix to the challenge and returns DigestHex of the whole text. The service
// acknowledges a QRY only when its payload equals this value, so a different suffix makes every
// answer a "540".
QByteArray challengeAnswer(const QByteArray& challenge)
{
    const std::string text = challenge.toStdString() + "B3NQW?LKTR8ZP%HD";
    return QByteArray::fromStdString(DigestHex(text));
}

// Runs the notification handshake up to the Passport challenge; returns the challenge.
QByteArray challengeFor(StandInService& service, StandInClient& client, const QByteArray& account)
{
    // Any failure along the way returns an empty array, which every caller checks with isEmpty
    // before going on.
    if (!client.connectTo(service.notificationPort()))
        return {};
    // The three commands go out back to back without waiting for replies; command numbers them
    // itself, so VER, CVR and USR get ids 1, 2 and 3 on a fresh client.
    client.command("VER", "MSNP8 CVR0");
    client.command("CVR", "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " + account);
    client.command("USR", "TWN I " + account);
    // Null when no USR reply arrives in time; a reply without "TWN S ", such as a refusal, also
    // yields an empty challenge.
    const auto reply = client.waitFor("USR ");
    if (!reply || !reply->line.contains("TWN S "))
        return {};
    // The 6 skips "TWN S " itself: from "USR 3 TWN S lc=1033,id=507,..." only "lc=1033,id=507,..."
    // is kept.
    return reply->line.mid(reply->line.indexOf("TWN S ") + 6);
}

// The whole service inside the test process, on free ports, for tests that need its objects.
std::unique_ptr<Service> inProcessService()
{
    ServiceOptions options;
    // Port 0 lets the system pick a free port for each listener, so tests running side by side do
    // not collide.
    options.dispatchPort = options.notificationPort = options.switchboardPort = 0;
    options.httpsPort = options.adminPort = 0;
    options.certFile = QStringLiteral(TANDRIL_CERT_DIR "/server.pem");
    options.keyFile = QStringLiteral(TANDRIL_CERT_DIR "/server.key");
    // No bots, as "--no-bots" gives the out-of-process service, so nothing talks to the test's
    // connections unasked.
    options.bots = false;
    auto service = std::make_unique<Service>(options);
    QString error;
    // A start failure only warns; the service is still returned, and the test then fails on its
    // first connection instead of here.
    if (!service->start(&error))
        qWarning("in-process service: %s", qPrintable(error));
    return service;
}

// A server-side connection that ignores its input: the test drives its output.
class QuietConnection : public LineConnection
{
public:
    // The caller owns the flag behind ended and must keep it alive as long as the connection can
    // end.
    QuietConnection(QTcpSocket* socket, bool* ended)
        : LineConnection(socket, QStringLiteral("test"), false), m_ended(ended)
    {
    }

protected:
    framing::Payload payloadLength(const framing::Words&) override
    {
        // Every command is framed as a bare line: nothing the peer sends is read as a payload.
        return framing::Payload::none();
    }
    // Input is dropped, so only the output side and the cap on it are exercised.
    void handleCommand(const framing::Words&, const std::string&) override {}
    // The flag is the test's only sign that the connection ended on its own rather than being
    // deleted by the test.
    void handleDisconnect() override { *m_ended = true; }

private:
    bool* m_ended;
};

QByteArray loginUrl(StandInService& service)
{
    // Goes straight to the login path on the HTTPS port, skipping the nexus lookup that
    // passportLogin checks separately.
    return "https://127.0.0.1:" + QByteArray::number(service.httpsPort()) + "/login2.srf";
}

} // namespace

// Every test that needs a service starts its own, so accounts, lists and signed-in state never
// carry over from one test to the next.
class TestStandIn : public QObject
{
    Q_OBJECT

private slots:
    void dispatchRedirectsToNotification();
    void fullSignIn();
    void passportLogin_data();
    void passportLogin();
    void wrongTicketIsRefused();
    void challenges();
    void secondSignInSignsTheFirstOut();
    void badInput_data();
    void badInput();
    void acceptsAgainAfterRunningOutOfFiles_data();
    void acceptsAgainAfterRunningOutOfFiles();
    void listChangesSurviveRestart();
    void adminStagesLines();
    void longVersionLineAnsweredOnce();
    void logHidesSecrets_data();
    void logHidesSecrets();
    void busyConnectionDoesNotHoldOthers();
    void unsentOutputIsCapped_data();
    void unsentOutputIsCapped();
};

void TestStandIn::dispatchRedirectsToNotification()
{
    StandInService service(Quiet);
    QVERIFY(service.isReady());
    StandInClient client;
    QVERIFY(client.connectTo(service.dispatchPort()));
    // The client offers two protocol versions; the reply keeps only the ones the service supports.
    client.command("VER", "MSNP8 MSNP7 CVR0");
    QCOMPARE(client.waitFor("VER")->line, QByteArray("VER 1 MSNP8 CVR0"));
    client.command("CVR", "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS alice@tandril.test");
    QVERIFY(client.waitFor("CVR 2 ")->line.contains(" 1.0.0000 "));
    client.command("USR", "TWN I alice@tandril.test");
    // The redirection names the notification port first and the dispatch server's own address
    // after the "0".
    QCOMPARE(client.waitFor("XFR")->line,
             "XFR 3 NS 127.0.0.1:" + QByteArray::number(service.notificationPort()) +
                 " 0 127.0.0.1:" + QByteArray::number(service.dispatchPort()));
    // The dispatch server's work ends with the redirection: it closes the connection itself.
    QVERIFY(client.waitForDisconnect());

    // A client that speaks no version we know is told so and dropped.
    StandInClient old;
    QVERIFY(old.connectTo(service.dispatchPort()));
    old.command("VER", "MSNP5");
    // "0" in place of a version list tells the client that none of its versions is supported, and
    // the connection is dropped right after.
    QCOMPARE(old.waitFor("VER")->line, QByteArray("VER 1 0"));
    QVERIFY(old.waitForDisconnect());
}

void TestStandIn::fullSignIn()
{
    StandInService service(Quiet);
    StandInClient client;
    // signIn runs the whole handshake and Passport login; the checks below start from a signed-in
    // connection.
    QVERIFY(signIn(service, client, "alice@tandril.test", "alice123"));

    // The first Hotmail message after sign-in is the profile, the second the unread-mail notice;
    // waitFor is called twice in that order.
    const auto profile = client.waitFor("MSG Hotmail Hotmail ");
    QVERIFY(profile);
    QVERIFY(profile->payload.contains("Content-Type: text/x-msmsgsprofile; charset=UTF-8\r\n"));
    QVERIFY(profile->payload.endsWith("\r\n\r\n"));
    const auto mail = client.waitFor("MSG Hotmail Hotmail ");
    QVERIFY(mail);
    QVERIFY(mail->payload.contains("\r\n\r\nInbox-Unread: 3\r\n"));

    // List version 0 asks for the whole list; the reply line carries the id, the server's version
    // and the number of LST lines that follow.
    const int syn = client.command("SYN", "0");
    const auto head = client.waitFor("SYN ");
    QVERIFY(head);
    const QList<QByteArray> words = head->line.split(' ');
    QCOMPARE(words.value(1), QByteArray::number(syn));
    const int announced = words.value(3).toInt();
    QVERIFY(client.waitFor("LSG 0 Other%20Contacts 0"));
    // The announced count is the number of LST lines; the seeded list covers every kind of entry.
    QMap<QByteArray, QByteArray> bits;
    for (int i = 0; i < announced; ++i) {
        const auto lst = client.waitFor("LST ");
        QVERIFY(lst);
        const QList<QByteArray> w = lst->line.split(' ');
        bits[w.value(1)] = w.value(3) + (w.size() > 4 ? " " + w.value(4) : QByteArray());
    }
    // The count announced in the SYN reply must be exact: no LST line may arrive after the
    // announced ones.
    for (const QByteArray& line : client.linesBeforePong())
        QVERIFY2(!line.startsWith("LST "), line.constData());
    QCOMPARE(bits.value("bob@tandril.test"), QByteArray("11 0"));   // FL AL RL, group 0
    QCOMPARE(bits.value("denis@tandril.test"), QByteArray("13 0")); // blocked
    QCOMPARE(bits.value("emile@tandril.test"), QByteArray("3 0"));  // does not have alice
    QCOMPARE(bits.value("gaston@tandril.test"), QByteArray("8"));   // reverse only
    QCOMPARE(bits.value("henri@tandril.test"), QByteArray("12"));   // reverse and blocked
    QCOMPARE(bits.value("zoe@autre.test"), QByteArray("2"));        // allowed only

    // Same version as the server's: the short answer.
    const int again = client.command("SYN", words.value(2));
    QCOMPARE(client.waitFor("SYN ")->line,
             "SYN " + QByteArray::number(again) + " " + words.value(2));

    // CHG is echoed with the same id for hidden and for online with a capability number; FLN
    // cannot be set this way and gets error 201.
    const int chg = client.command("CHG", "HDN");
    QCOMPARE(client.waitFor("CHG ")->line, "CHG " + QByteArray::number(chg) + " HDN");
    const int visible = client.command("CHG", "NLN 268435456");
    QCOMPARE(client.waitFor("CHG ")->line, "CHG " + QByteArray::number(visible) + " NLN 268435456");
    const int offline = client.command("CHG", "FLN");
    QCOMPARE(client.waitFor("201")->line, "201 " + QByteArray::number(offline));
    // PNG carries no transaction id, so it goes as a raw line and is answered with a bare QNG.
    client.sendLine("PNG");
    QCOMPARE(client.waitFor("QNG")->line, QByteArray("QNG"));
}

void TestStandIn::passportLogin_data()
{
    QTest::addColumn<QByteArray>("account");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("issuedChallenge");
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<bool>("accepted");
    // The pairs of the Authorization header in another order than the client's.
    QTest::addColumn<bool>("reordered");

    QTest::newRow("right password")
        << QByteArray("bob@tandril.test") << QByteArray("bob123") << true << false << true << false;
    QTest::newRow("wrong password")
        << QByteArray("bob@tandril.test") << QByteArray("bob12") << true << false << false << false;
    // The password goes percent-encoded UTF-8: ',' and '%' must be escaped, 'é' is two bytes.
    QTest::newRow("password with comma and percent")
        << QByteArray("claire@tandril.test") << QByteArray("p%2Cw%25d") << true << false << true
        << false;
    QTest::newRow("comma and percent not escaped")
        << QByteArray("claire@tandril.test") << QByteArray("p,w%d") << true << false << false
        << false;
    QTest::newRow("password with e acute")
        << QByteArray("elodie@tandril.test") << QByteArray("%C3%A9t%C3%A92024") << true << false
        << true << false;
    // "é" encoded as Latin-1 is one byte, not the two of UTF-8, so the password no longer matches.
    QTest::newRow("e acute as Latin-1, not UTF-8")
        << QByteArray("elodie@tandril.test") << QByteArray("%E9t%E92024") << true << false << false
        << false;
    // "%2" is a truncated escape and is refused as a wrong password, not as a broken request.
    QTest::newRow("bad percent escape") << QByteArray("claire@tandril.test")
                                        << QByteArray("p%2Cw%2") << true << false << false << false;
    QTest::newRow("fields in another order")
        << QByteArray("bob@tandril.test") << QByteArray("bob123") << true << false << true << true;
    // The account's letter case is ignored; passportLogin checks that the OK reply names it in
    // lower case.
    QTest::newRow("account letter case")
        << QByteArray("Bob@Tandril.test") << QByteArray("bob123") << true << false << true << false;
    QTest::newRow("unknown account")
        << QByteArray("nobody@tandril.test") << QByteArray("x") << true << false << false << false;
    // Refused because the challenge sent is not the one the notification server handed out, though
    // the password is right.
    QTest::newRow("challenge never issued")
        << QByteArray("bob@tandril.test") << QByteArray("bob123") << false << false << false
        << false;
    // An account of another domain is first sent to another login page with a 302; the same header
    // is then resent there.
    QTest::newRow("other realm") << QByteArray("zoe@autre.test") << QByteArray("zoe123") << true
                                 << true << true << false;
    QTest::newRow("other realm, wrong password")
        << QByteArray("zoe@autre.test") << QByteArray("zoe") << true << true << false << false;
}

void TestStandIn::passportLogin()
{
    QFETCH(QByteArray, account);
    QFETCH(QByteArray, password);
    QFETCH(bool, issuedChallenge);
    QFETCH(bool, redirected);
    QFETCH(bool, accepted);
    QFETCH(bool, reordered);

    StandInService service(Quiet);
    // The nexus must point at the login page on the service's own HTTPS port, with DALogin the
    // second field.
    const PassportAnswer nexus = passportGet(service.nexusUrl());
    QCOMPARE(nexus.status, 200);
    QVERIFY(nexus.passportUrls.startsWith(
        "DARealm=Passport.Net,DALogin=127.0.0.1:" + QByteArray::number(service.httpsPort()) +
        "/login2.srf,"));

    StandInClient client;
    // The challenge comes from a live notification connection, which must stay open to take the
    // ticket afterwards.
    QByteArray challenge = challengeFor(service, client, account);
    QVERIFY(!challenge.isEmpty());
    QVERIFY(challenge.startsWith("lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2F"));
    // Changing one field turns it into a challenge the service never issued.
    if (!issuedChallenge)
        challenge.replace("lc=1033", "lc=1036");
    QByteArray authorization = passportAuthorization(account, password, challenge);
    if (reordered) {
        // The 12 skips "Passport1.4 " (eleven letters and the space), leaving only the
        // comma-separated pairs to reverse.
        QList<QByteArray> pairs = authorization.mid(12).split(',');
        std::reverse(pairs.begin(), pairs.end());
        authorization = "Passport1.4 " + pairs.join(',');
    }
    PassportAnswer answer = passportGet(QString::fromLatin1(loginUrl(service)), authorization);
    if (redirected) {
        QCOMPARE(answer.status, 302);
        QCOMPARE(answer.location, "https://127.0.0.1:" + QByteArray::number(service.httpsPort()) +
                                      "/login-other.srf");
        answer = passportGet(QString::fromLatin1(answer.location), authorization);
    }
    if (!accepted) {
        QCOMPARE(answer.status, 401);
        QVERIFY(answer.wwwAuthenticate.startsWith("Passport1.4 da-status=failed,"));
        // The refusal text follows "cbtxt=" percent-encoded; decoded as UTF-8 it must be the
        // service's French message.
        const QByteArray text =
            answer.wwwAuthenticate.mid(answer.wwwAuthenticate.indexOf("cbtxt=") + 6);
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(text)),
                 QStringLiteral("Nom d'utilisateur ou mot de passe incorrect. Vérifiez-les et "
                                "réessayez."));
        return;
    }
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.authenticationInfo.startsWith("Passport1.4 da-status=success,"));
    // ticketOf pulls the ticket out of the success header; its "t=...&p=..." shape is checked
    // before use.
    const QByteArray ticket = ticketOf(answer);
    QVERIFY(ticket.startsWith("t=") && ticket.contains("&p="));
    // The ticket goes on the same connection whose challenge was used for the login.
    const int usr = client.command("USR", "TWN S " + ticket);
    const auto ok = client.waitFor("USR ");
    QVERIFY(ok);
    QCOMPARE(ok->line.split(' ').mid(0, 3),
             QList<QByteArray>({"USR", QByteArray::number(usr), "OK"}));
    QCOMPARE(ok->line.split(' ').value(3), account.toLower());
}

void TestStandIn::wrongTicketIsRefused()
{
    StandInService service(Quiet);
    StandInClient client;
    QVERIFY(!challengeFor(service, client, "bob@tandril.test").isEmpty());
    // A ticket the login page never issued is refused with 911 carrying the USR's own id, then the
    // connection is dropped.
    const int usr = client.command("USR", "TWN S t=made*up$$&p=up$$");
    QCOMPARE(client.waitFor("911")->line, "911 " + QByteArray::number(usr));
    QVERIFY(client.waitForDisconnect());

    // A ticket is only good for the account it was issued to.
    StandInClient bob, chloe;
    const QByteArray challenge = challengeFor(service, bob, "bob@tandril.test");
    const PassportAnswer answer =
        passportGet(QString::fromLatin1(loginUrl(service)),
                    passportAuthorization("bob@tandril.test", "bob123", challenge));
    QVERIFY(!challengeFor(service, chloe, "chloe@tandril.test").isEmpty());
    // Bob's genuine ticket presented on chloe's connection is refused the same way as a made-up
    // one.
    chloe.command("USR", "TWN S " + ticketOf(answer));
    QVERIFY(chloe.waitFor("911"));
    QVERIFY(chloe.waitForDisconnect());
}

void TestStandIn::challenges()
{
    // A short interval between challenges, so the loop below sees several within the test's waits.
    StandInService service(
        {QStringLiteral("--no-bots"), QStringLiteral("--challenge-interval"), QStringLiteral("1")});
    StandInClient client;
    QVERIFY(signInAndSetStatus(service, client, "bob@tandril.test", "bob123", "NLN"));
    // The first challenge follows the first status, then they keep coming; right answers are
    // acknowledged with the answer's transaction id.
    for (int round = 0; round < 2; ++round) {
        const auto chl = client.waitFor("CHL 0 ");
        QVERIFY(chl);
        // The 6 skips "CHL 0 "; what is left is the challenge, 20 characters long.
        const QByteArray challenge = chl->line.mid(6);
        QCOMPARE(challenge.size(), 20);
        // The answer goes as the QRY payload, behind the product id; the acknowledgement carries
        // this QRY's id and nothing more.
        const int qry =
            client.payloadCommand("QRY", "MJRG3105B!84DCD0", challengeAnswer(challenge));
        QCOMPARE(client.waitFor("QRY ")->line, "QRY " + QByteArray::number(qry));
    }
    // A wrong answer (here: the right digest under another product id) ends the session.
    const auto chl = client.waitFor("CHL 0 ");
    QVERIFY(chl);
    // The digest is the same as a right answer's, but the product id differs, so the service
    // answers 540 and closes.
    const int qry =
        client.payloadCommand("QRY", "PROD0038W!61ZTF9", challengeAnswer(chl->line.mid(6)));
    QCOMPARE(client.waitFor("540")->line, "540 " + QByteArray::number(qry));
    QVERIFY(client.waitForDisconnect());

    // An admin-staged challenge is checked the same way.
    StandInClient chloe;
    QVERIFY(signInAndSetStatus(service, chloe, "chloe@tandril.test", "chloe123", "HDN"));
    // SEND puts a raw line on chloe's connection; the service still checks the answer to a
    // challenge staged this way.
    QVERIFY(service.admin("SEND chloe@tandril.test CHL 0 12345678901234567890"));
    QVERIFY(chloe.waitFor("CHL 0 12345678901234567890"));
    const int good =
        chloe.payloadCommand("QRY", "MJRG3105B!84DCD0", challengeAnswer("12345678901234567890"));
    QCOMPARE(chloe.waitFor("QRY ")->line, "QRY " + QByteArray::number(good));
    // 32 zeros have the length of a digest but are not the right one.
    chloe.payloadCommand("QRY", "MJRG3105B!84DCD0", QByteArray(32, '0'));
    QVERIFY(chloe.waitFor("540 "));
    QVERIFY(chloe.waitForDisconnect());
}

void TestStandIn::secondSignInSignsTheFirstOut()
{
    StandInService service(Quiet);
    StandInClient first, second, bob;
    QVERIFY(signInAndSetStatus(service, bob, "bob@tandril.test", "bob123", "NLN"));
    QVERIFY(signInAndSetStatus(service, first, "alice@tandril.test", "alice123", "NLN"));
    // Bob sees alice come online before her second sign-in, so the later FLN can only come from
    // the takeover.
    QVERIFY(bob.waitFor("NLN NLN alice@tandril.test"));
    QVERIFY(signIn(service, second, "alice@tandril.test", "alice123"));
    // The older connection is told "OUT OTH" and dropped when the same account signs in again.
    QCOMPARE(first.waitFor("OUT")->line, QByteArray("OUT OTH"));
    QVERIFY(first.waitForDisconnect());
    // Until the new connection sets a status, alice is offline to her contacts.
    QCOMPARE(bob.waitFor("FLN")->line, QByteArray("FLN alice@tandril.test"));
    QCOMPARE(service.adminReply("STATUS alice@tandril.test"), QByteArray("OK FLN"));
    second.command("SYN", "0");
    // Setting a status on the new connection is what makes alice visible to bob again, with that
    // status.
    second.command("CHG", "BSY");
    QVERIFY(bob.waitFor("NLN BSY alice@tandril.test"));
}

void TestStandIn::badInput_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reply"); // expected line, or empty for a plain close
    QTest::addColumn<bool>("closes");

    // On a fresh notification connection any command before VER closes it without a reply.
    QTest::newRow("nothing but VER opens a session")
        << false << QByteArray("SYN 1 0\r\n") << QByteArray() << true;
    QTest::newRow("garbage transaction id")
        << false << QByteArray("VER x MSNP8\r\n") << QByteArray() << true;
    // 70 KiB without a line end is longer than any line the service frames, so it closes the
    // connection.
    QTest::newRow("line without end, too long")
        << false << QByteArray(70 * 1024, 'A') << QByteArray() << true;
    // The explicit length 7 keeps the leading NUL byte, which would end a plain string literal.
    QTest::newRow("binary noise") << false << QByteArray("\x00\xff\x01\r\n\r\n", 7) << QByteArray()
                                  << true;
    // Errors a signed-in client can make come back as numbered codes carrying the command's id,
    // and the connection stays open.
    QTest::newRow("unknown command")
        << true << QByteArray("ZZZ 40 whatever\r\n") << QByteArray("200 40") << false;
    QTest::newRow("missing words")
        << true << QByteArray("ADD 41\r\n") << QByteArray("201 41") << false;
    QTest::newRow("no such account") << true << QByteArray("ADD 42 FL ghost@tandril.test ghost\r\n")
                                     << QByteArray("205 42") << false;
    QTest::newRow("second USR") << true << QByteArray("USR 43 TWN I bob@tandril.test\r\n")
                                << QByteArray("207 43") << false;
    // A payload length that is not a number, or too large, cannot be framed and ends the
    // connection.
    QTest::newRow("non-numeric payload length")
        << true << QByteArray("QRY 44 MJRG3105B!84DCD0 x2\r\n") << QByteArray() << true;
    QTest::newRow("huge payload length")
        << true << QByteArray("QRY 45 MJRG3105B!84DCD0 99999999999\r\n") << QByteArray() << true;
    // MSG has no place on the notification server and ends the connection, as does trying to
    // change the reverse list.
    QTest::newRow("MSG to the notification server")
        << true << QByteArray("MSG 46 A 2\r\nhi") << QByteArray() << true;
    QTest::newRow("changing the reverse list")
        << true << QByteArray("ADD 47 RL alice@tandril.test Alice\r\n") << QByteArray() << true;
}

void TestStandIn::badInput()
{
    QFETCH(bool, signedIn);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reply);
    QFETCH(bool, closes);

    StandInService service(Quiet);
    StandInClient client;
    if (signedIn)
        QVERIFY(signInAndSetStatus(service, client, "bob@tandril.test", "bob123", "NLN"));
    else
        QVERIFY(client.connectTo(service.notificationPort()));
    // The bytes go out as given; each row carries its own line ends, if any.
    client.sendRaw(bytes);
    if (!reply.isEmpty())
        QCOMPARE(client.waitFor(reply.left(3))->line, reply);
    if (closes)
        QVERIFY(client.waitForDisconnect());
    else
        QVERIFY(client.isConnected());
    // The service carries on.
    StandInClient next;
    // Whatever the bad input did, the service must still take a fresh sign-in.
    QVERIFY(signIn(service, next, "chloe@tandril.test", "chloe123"));
}

void TestStandIn::acceptsAgainAfterRunningOutOfFiles_data()
{
    QTest::addColumn<bool>("https");
    QTest::newRow("dispatch") << false;
    QTest::newRow("passport") << true;
}

void TestStandIn::acceptsAgainAfterRunningOutOfFiles()
{
    QFETCH(bool, https);
    constexpr int MaxOpenFiles = 64;
    // The third argument caps the service's open descriptors at 64, so it runs out after a few
    // dozen clients.
    StandInService service(Quiet, {}, MaxOpenFiles);
    QVERIFY(service.isReady());
    const quint16 port = https ? service.httpsPort() : service.dispatchPort();
    // More clients than the service has descriptors for: it accepts until it runs out.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    // 128 connections; each completes on the client side even when the service can no longer
    // accept it.
    for (int i = 0; i < 2 * MaxOpenFiles; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(flood.back()->waitForConnected(5000));
    }
    // Counts the service's open descriptors through /proc, which is only there on Linux; reaching
    // the cap shows it really ran out.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(service.processId());
    QTRY_VERIFY_WITH_TIMEOUT(QDir(fds).entryList(QDir::Files | QDir::System).size() >= MaxOpenFiles,
                             10000);
    // Closing every flood socket frees the descriptors the service holds for them.
    flood.clear();

    // Once they are gone, new clients are served again.
    if (https) {
        // The nexus answering 200 shows the HTTPS listener accepts again; the dispatch case checks
        // the same with a version exchange.
        QCOMPARE(passportGet(service.nexusUrl()).status, 200);
    } else {
        StandInClient client;
        QVERIFY(client.connectTo(port));
        client.command("VER", "MSNP8 CVR0");
        const auto reply = client.waitFor("VER", 10000);
        QVERIFY(reply);
        QCOMPARE(reply->line, QByteArray("VER 1 MSNP8 CVR0"));
    }
}

void TestStandIn::listChangesSurviveRestart()
{
    StandInService service(Quiet);
    {
        StandInClient alice;
        QVERIFY(signInAndSetStatus(service, alice, "alice@tandril.test", "alice123", "HDN"));
        // Alice adds gaston to her forward list in group 0 and renames herself; both changes must
        // outlive the restart.
        const int add = alice.command("ADD", "FL gaston@tandril.test Gaston 0");
        QVERIFY(alice.waitFor("ADD " + QByteArray::number(add) + " FL "));
        const int rea = alice.command("REA", "alice@tandril.test Alice%20M.");
        QVERIFY(alice.waitFor("REA " + QByteArray::number(rea) + " "));
    }
    // Restarts the service, so the list changes above come back only from what it saved.
    QVERIFY(service.restart());
    StandInClient alice;
    QVERIFY(signIn(service, alice, "alice@tandril.test", "alice123"));
    alice.command("SYN", "0");
    QVERIFY(alice.waitFor("SYN "));
    const auto gaston = alice.waitFor("LST gaston@tandril.test ");
    QVERIFY(gaston);
    // Gaston's entry was reverse-only, 8; with the forward bit 1 added it is 9, in group 0.
    QCOMPARE(gaston->line, QByteArray("LST gaston@tandril.test Gaston 9 0"));
    StandInClient gastonClient;
    QVERIFY(signIn(service, gastonClient, "gaston@tandril.test", "gaston123"));
    gastonClient.command("SYN", "0");
    // Gaston's entry now has the reverse bit, and the name alice gave herself.
    QCOMPARE(gastonClient.waitFor("LST alice@tandril.test ")->line,
             QByteArray("LST alice@tandril.test Alice%20M. 11 0"));
}

void TestStandIn::adminStagesLines()
{
    StandInService service(Quiet);
    StandInClient bob;
    QVERIFY(signInAndSetStatus(service, bob, "bob@tandril.test", "bob123", "NLN"));
    // SEND stages a raw line on a signed-in account's connection; MAIL builds a Hotmail mail
    // notice, and CHL a challenge.
    QVERIFY(service.admin("SEND bob@tandril.test NOT 3"));
    QCOMPARE(bob.waitFor("NOT")->line, QByteArray("NOT 3"));
    QVERIFY(service.admin("MAIL bob@tandril.test Jean Dupont"));
    const auto mail = bob.waitFor("MSG Hotmail Hotmail ");
    QVERIFY(mail);
    QVERIFY(mail->payload.contains("text/x-msmsgsemailnotification"));
    QVERIFY(mail->payload.contains("\r\nFrom: Jean Dupont\r\n"));
    QVERIFY(service.admin("CHL bob@tandril.test"));
    QVERIFY(bob.waitFor("CHL 0 "));
    // Staging to an account that is not signed in fails with an ERR reply rather than being kept.
    QCOMPARE(service.adminReply("SEND denis@tandril.test OUT"), QByteArray("ERR not signed in"));
    QCOMPARE(service.adminReply("BOGUS"), QByteArray("ERR unknown command"));
}

void TestStandIn::longVersionLineAnsweredOnce()
{
    // The longest line naming MSNP8 thousands of times is answered with each version once.
    std::string line = "VER 1";
    // Adds " MSNP8 CVR0" while the line stays more than 12 bytes under 64 KiB, so it repeats the
    // same two words thousands of times.
    while (line.size() + 12 < 64 * 1024)
        line += " MSNP8 CVR0";
    bool supported = false;
    // versionReply is called directly on the framed words, without a socket; each version appears
    // once in the reply however often it was offered.
    QCOMPARE(standin::versionReply(framing::Words(line), supported), "VER 1 MSNP8 CVR0");
    QVERIFY(supported);
}

void TestStandIn::logHidesSecrets_data()
{
    QTest::addColumn<QByteArray>("traffic");
    QTest::addColumn<QByteArray>("logged");
    // The header name in any letter case is matched; the whole value, account and password
    // included, is replaced, and the name is written "Authorization".
    QTest::newRow("login request")
        << QByteArray("GET /login2.srf HTTP/1.1\r\nauthorization: Passport1.4 OrgVerb=GET,"
                      "sign-in=a%40t.test,pwd=s%2Ccret,lc=1033\r\nHost: h")
        << QByteArray("GET /login2.srf HTTP/1.1\r\nAuthorization: [hidden]\r\nHost: h");
    // Only the quoted ticket inside from-PP is replaced; the rest of the header stays readable.
    QTest::newRow("login answer")
        << QByteArray("HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,"
                      "from-PP='t=abc&p=def',ru=x\r\n")
        << QByteArray("HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,"
                      "from-PP='[hidden]',ru=x\r\n");
    // The ticket after "TWN S" is hidden, while the account after "TWN I" and the account and name
    // in the OK reply are kept.
    QTest::newRow("ticket sent") << QByteArray("USR 3 TWN S t=abc&p=def")
                                 << QByteArray("USR 3 TWN S [hidden]");
    QTest::newRow("account sent") << QByteArray("USR 3 TWN I a@t.test")
                                  << QByteArray("USR 3 TWN I a@t.test");
    QTest::newRow("signed in") << QByteArray("USR 3 OK a@t.test A")
                               << QByteArray("USR 3 OK a@t.test A");
    // Switchboard cookies are hidden wherever they appear: in USR, in ANS (the session id after it
    // kept), after CKI in XFR and RNG.
    QTest::newRow("switchboard cookie")
        << QByteArray("USR 1 a@t.test 1234.5678") << QByteArray("USR 1 a@t.test [hidden]");
    QTest::newRow("answer cookie")
        << QByteArray("ANS 1 b@t.test 99.1 42") << QByteArray("ANS 1 b@t.test [hidden] 42");
    QTest::newRow("handout") << QByteArray("XFR 5 SB 127.0.0.1:1863 CKI 1234.5678")
                             << QByteArray("XFR 5 SB 127.0.0.1:1863 CKI [hidden]");
    // A notification redirection carries no cookie and passes unchanged.
    QTest::newRow("redirection") << QByteArray("XFR 2 NS 127.0.0.1:1863 0 127.0.0.1:1863")
                                 << QByteArray("XFR 2 NS 127.0.0.1:1863 0 127.0.0.1:1863");
    QTest::newRow("ring") << QByteArray("RNG 42 127.0.0.1:1864 CKI 99.1 a@t.test A")
                          << QByteArray("RNG 42 127.0.0.1:1864 CKI [hidden] a@t.test A");
    // In a profile payload only the MSPAuth header's value is hidden.
    QTest::newRow("profile")
        << QByteArray("MIME-Version: 1.0\r\nMSPAuth: abc$$\r\nClientIP: 1.2.3.4\r\n\r\n")
        << QByteArray("MIME-Version: 1.0\r\nMSPAuth: [hidden]\r\nClientIP: 1.2.3.4\r\n\r\n");
    // A line too short to hold any secret comes back as it is.
    QTest::newRow("short lines") << QByteArray("USR") << QByteArray("USR");
}

void TestStandIn::logHidesSecrets()
{
    QFETCH(QByteArray, traffic);
    QFETCH(QByteArray, logged);
    // The view is given the array's size, so no NUL terminator is relied on.
    const std::string text =
        standin::redactForLog(std::string_view(traffic.constData(), std::size_t(traffic.size())));
    QCOMPARE(QByteArray::fromStdString(text), logged);
}

void TestStandIn::busyConnectionDoesNotHoldOthers()
{
    // The service runs inside this process, so it only makes progress while the test waits in the
    // event loop.
    const auto service = inProcessService();
    QTcpSocket flooder, other;
    flooder.connectToHost(QHostAddress::LocalHost, service->dispatchPort());
    other.connectToHost(QHostAddress::LocalHost, service->dispatchPort());
    QVERIFY(flooder.waitForConnected(5000) && other.waitForConnected(5000));

    // About 240 KB of lines at once, each answered.
    constexpr int Lines = 4000;
    // The flood is one VER line and 4000 CVR lines with ids 2 to 4001, all written before the
    // other connection's single VER.
    QByteArray flood = "VER 1 MSNP8 CVR0\r\n";
    for (int i = 0; i < Lines; ++i)
        flood += "CVR " + QByteArray::number(i + 2) +
                 " 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0544 MSMSGS alice@tandril.test\r\n";
    flooder.write(flood);
    flooder.flush();
    other.write("VER 7 MSNP8 CVR0\r\n");
    other.flush();

    QByteArray flooderGot;
    // Each CVR answer follows the line end of the line before it, the first one the VER reply's,
    // so the count is the number of CVR answers read so far.
    auto countAnswers = [&] {
        flooderGot += flooder.readAll();
        return flooderGot.count("\r\nCVR ");
    };
    // How far the flood's answers had come when the other connection's answer arrived, taken
    // the moment it arrives: polling after a wait could see both finished in the same wait.
    int answeredBefore = -1;
    QByteArray otherGot;
    connect(&other, &QTcpSocket::readyRead, this, [&] {
        otherGot += other.readAll();
        // Only the first complete line from the other connection sets answeredBefore; later reads
        // leave it alone.
        if (answeredBefore < 0 && otherGot.contains("\r\n"))
            answeredBefore = countAnswers();
    });
    QTRY_VERIFY_WITH_TIMEOUT(answeredBefore >= 0, 20000);
    QCOMPARE(otherGot, QByteArray("VER 7 MSNP8 CVR0\r\n"));
    // Fewer than 4000 flood answers before the other reply means the service did not answer the
    // whole flood first.
    QVERIFY2(answeredBefore < Lines, "the other connection waited for the whole flood");

    // The flood is still answered in full and in order.
    QTRY_COMPARE_WITH_TIMEOUT(countAnswers(), Lines, 20000);
    // Splitting on '\n' puts the VER reply at index 0, so the answer to CVR id i+2 is at index
    // i+1.
    const QList<QByteArray> answers = flooderGot.split('\n');
    for (int i = 0; i < Lines; ++i)
        QVERIFY(answers.at(i + 1).startsWith("CVR " + QByteArray::number(i + 2) + " "));
}

void TestStandIn::unsentOutputIsCapped_data()
{
    QTest::addColumn<bool>("clientReads");
    QTest::newRow("client reads") << true;
    QTest::newRow("client does not read") << false;
}

void TestStandIn::unsentOutputIsCapped()
{
    QFETCH(bool, clientReads);
    // A plain listener and a LineConnection on its accepted socket: the service is not involved.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    // A client that does not read stops taking bytes from the system once its small buffer is
    // full; small system buffers on both sides make the backlog reach the server soon.
    if (!clientReads)
        client.setReadBufferSize(4096);
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY(listener.waitForNewConnection(5000));
    QVERIFY(client.waitForConnected(5000));
    // Small system buffers on both ends keep the bytes held by the system far below the 4 MB sent.
    client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
    QTcpSocket* accepted = listener.nextPendingConnection();
    accepted->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16 * 1024);
    bool ended = false;
    // QPointer goes null if the connection object is deleted, which the pump checks before each
    // send.
    QPointer<QuietConnection> connection = new QuietConnection(accepted, &ended);
    QSignalSpy closed(connection.data(), &LineConnection::closed);
    constexpr qint64 Cap = 64 * 1024;
    // The connection may hold at most 64 KiB of output not yet taken by the socket.
    connection->setOutputCap(Cap);

    // 16 KB a turn, 4 MB in all: far more than the system's buffers and the cap together.
    constexpr qint64 Total = 4 * 1024 * 1024;
    // Each line is 16382 bytes plus its two-byte line end, 16384 in all; 4 MB is 256 such lines.
    const std::string chunk(16 * 1024 - 2, 'x');
    qint64 sent = 0, received = 0;
    QTimer pump;
    pump.setInterval(0);
    // Each turn of the event loop sends one line, until the connection is gone or closing or all 4
    // MB have gone out.
    QObject::connect(&pump, &QTimer::timeout, [&] {
        if (!connection || connection->isClosing() || sent >= Total) {
            pump.stop();
            return;
        }
        connection->sendLine(chunk);
        sent += qint64(chunk.size() + 2);
    });
    if (clientReads)
        QObject::connect(&client, &QTcpSocket::readyRead,
                         [&] { received += client.readAll().size(); });
    pump.start();
    if (clientReads) {
        // A reading client takes all 4,194,304 bytes and the cap never trips: the connection
        // neither ends nor emits closed.
        QTRY_COMPARE_WITH_TIMEOUT(received, Total, 30000);
        QVERIFY(!ended);
        QCOMPARE(closed.count(), 0);
        // The connection is still open here, so the test deletes it itself.
        delete connection.data();
    } else {
        // With a client that stops reading the unsent output passes the cap, and the connection
        // ends itself, emitting closed once, before the 4 MB are sent.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QCOMPARE(closed.count(), 1);
        QVERIFY(sent < Total);
    }
}

QTEST_MAIN(TestStandIn)
#include "tst_StandIn.moc"
