// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the stand-in service between signed-in users, through real sockets: presence
// fan-out, list changes with their reverse-list notices, switchboard sessions and the built-in
// contacts.
#include "StandIn.h"

#include <QTest>

#include <algorithm>

namespace {

// No built-in contacts and no challenge during a test: the exact lines each client gets are
// compared.
const QStringList Quiet = {QStringLiteral("--no-bots"), QStringLiteral("--first-challenge"),
                           QStringLiteral("3600")};

QList<QByteArray> linesUntilNow(StandInClient& client)
{
    return client.linesBeforePong();
}

bool mentions(const QList<QByteArray>& lines, const QByteArray& text)
{
    for (const QByteArray& line : lines)
        if (line.contains(text))
            return true;
    return false;
}

// Connects to the switchboard named in an "XFR ... SB" or "RNG" line's address word.
bool connectToSwitchboard(StandInClient& client, const QByteArray& address)
{
    return client.connectTo(quint16(address.mid(address.indexOf(':') + 1).toUInt()));
}

QByteArray textPayload(const QByteArray& utf8)
{
    return "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "X-MMS-IM-Format: FN=Arial; EF=; CO=000000; CS=0; PF=31\r\n\r\n" +
           utf8;
}

} // namespace

class TestStandInSessions : public QObject
{
    Q_OBJECT

private slots:
    void presenceFanOut();
    void listChangesNotifyTheOtherSide();
    void switchboardChat();
    void traceHidesSecrets();
    void switchboardRefusals();
    void unusedSwitchboardCookiesAreCapped();
    void builtInContacts();
    void sessionsEnd();
    void clientSignsOff_data();
    void clientSignsOff();
    void silentConnections();
};

void TestStandInSessions::presenceFanOut()
{
    StandInService service(Quiet);
    StandInClient bob, denis, alice;
    QVERIFY(signInAndSetStatus(service, bob, "bob@tandril.test", "bob123", "NLN 268435492"));
    QVERIFY(signInAndSetStatus(service, denis, "denis@tandril.test", "denis123", "NLN"));

    // Alice signs in hidden: she sees bob at once (ILN with her CHG's id), nobody sees her.
    QVERIFY(signIn(service, alice, "alice@tandril.test", "alice123"));
    alice.command("SYN", "0");
    const int chg = alice.command("CHG", "HDN");
    QVERIFY(alice.waitFor("CHG "));
    const QList<QByteArray> initial = linesUntilNow(alice);
    QVERIFY2(initial.contains("ILN " + QByteArray::number(chg) +
                              " NLN bob@tandril.test Bob%20L%C3%A9ger 268435492"),
             initial.join('|'));
    // Blocking denis hides alice from him, not him from her. Denis set his status without a
    // client id: 0 is relayed in its place.
    QVERIFY(initial.contains("ILN " + QByteArray::number(chg) +
                             " NLN denis@tandril.test Denis%20Moreau 0"));
    QVERIFY(!mentions(linesUntilNow(bob), "alice@"));

    // Visible: bob gets NLN with her client id; denis, whom she blocks, gets nothing.
    alice.command("CHG", "AWY 268435456");
    QVERIFY(alice.waitFor("CHG "));
    QVERIFY(linesUntilNow(bob).contains("NLN AWY alice@tandril.test Alice%20Martin 268435456"));
    QVERIFY(!mentions(linesUntilNow(denis), "alice@"));

    // Unblocking denis shows her to him; hiding again appears as going offline.
    alice.command("REM", "BL denis@tandril.test");
    alice.command("ADD", "AL denis@tandril.test Denis");
    QVERIFY(alice.waitFor("ADD "));
    QVERIFY(linesUntilNow(denis).contains("NLN AWY alice@tandril.test Alice%20Martin 268435456"));
    alice.command("CHG", "HDN");
    QVERIFY(alice.waitFor("CHG "));
    QCOMPARE(linesUntilNow(bob), QList<QByteArray>({"FLN alice@tandril.test"}));

    // A new name reaches the watchers who can see her; leaving abruptly is going offline.
    alice.command("CHG", "NLN");
    alice.command("REA", "alice@tandril.test Alice%20M%C3%A9nard");
    QVERIFY(alice.waitFor("REA "));
    QCOMPARE(linesUntilNow(bob), QList<QByteArray>({"NLN NLN alice@tandril.test Alice%20Martin 0",
                                                    "NLN NLN alice@tandril.test "
                                                    "Alice%20M%C3%A9nard 0"}));
    alice.close();
    QCOMPARE(bob.waitFor("FLN")->line, QByteArray("FLN alice@tandril.test"));
    QCOMPARE(denis.waitFor("FLN")->line, QByteArray("FLN alice@tandril.test"));
}

void TestStandInSessions::listChangesNotifyTheOtherSide()
{
    StandInService service(Quiet);
    StandInClient chloe, emile;
    QVERIFY(signInAndSetStatus(service, chloe, "chloe@tandril.test", "chloe123", "NLN"));
    QVERIFY(signInAndSetStatus(service, emile, "emile@tandril.test", "emile123", "NLN"));

    int trid = emile.command("ADD", "FL chloe@tandril.test Chlo%C3%A9 0");
    auto added = emile.waitFor("ADD ");
    QVERIFY(added);
    const QList<QByteArray> w = added->line.split(' ');
    QCOMPARE(w.mid(0, 3), QList<QByteArray>({"ADD", QByteArray::number(trid), "FL"}));
    QCOMPARE(w.mid(4), QList<QByteArray>({"chloe@tandril.test", "Chlo%C3%A9", "0"}));
    int version = w.value(3).toInt();
    // Chloe is online and lets emile see her: ILN with the ADD's id follows.
    QCOMPARE(emile.waitFor("ILN")->line,
             "ILN " + QByteArray::number(trid) + " NLN chloe@tandril.test Chlo%C3%A9%20Dubois 0");
    const auto reverse = chloe.waitFor("ADD 0 RL ");
    QVERIFY(reverse);
    QVERIFY(reverse->line.endsWith(" emile@tandril.test %C3%89mile%20Petit"));

    struct Step
    {
        QByteArray command, arguments, reply;
    };
    const Step steps[] = {
        {"ADD", "FL chloe@tandril.test Chloe 0", "215"},
        {"ADD", "AL chloe@tandril.test Chloe", "ADD"},
        {"ADD", "BL chloe@tandril.test Chloe", "219"},
        {"REM", "AL chloe@tandril.test", "REM"},
        {"ADD", "BL chloe@tandril.test Chloe", "ADD"},
        {"ADD", "AL chloe@tandril.test Chloe", "219"},
        {"REM", "BL chloe@tandril.test", "REM"},
        {"REM", "AL chloe@tandril.test", "216"},
        {"ADD", "FL bob@tandril.test Bob 7", "224"},
        {"ADD", "FL not-an-address Bob", "201"},
        {"REM", "FL chloe@tandril.test", "REM"},
        {"REM", "FL chloe@tandril.test", "216"},
        {"REA", "emile@tandril.test bad%20name%0", "REA"},
        {"REA", "gaston@tandril.test Gaston", "216"},
        {"BLP", "AL", "218"},
        {"BLP", "BL", "BLP"},
    };
    for (const Step& step : steps) {
        trid = emile.command(step.command, step.arguments);
        const auto reply = emile.waitFor(step.reply);
        QVERIFY2(reply, step.arguments.constData());
        QCOMPARE(reply->line.split(' ').value(1), QByteArray::number(trid));
        if (reply->line.startsWith(step.command)) {
            // Every change raises the list version.
            const int now =
                reply->line.split(' ')
                    .value(reply->line.startsWith("ADD") || reply->line.startsWith("REM") ? 3 : 2)
                    .toInt();
            QVERIFY2(now > version, reply->line.constData());
            version = now;
        }
    }
    QVERIFY(chloe.waitFor("REM 0 RL ")->line.endsWith(" emile@tandril.test"));
}

// With --log, every line goes to the trace, but never a password, a ticket or a cookie.
void TestStandInSessions::traceHidesSecrets()
{
    StandInService service({QStringLiteral("--no-bots"), QStringLiteral("--log")});
    QVERIFY(service.isReady());
    StandInClient aliceNs, bobNs;
    QVERIFY(signInAndSetStatus(service, aliceNs, "alice@tandril.test", "alice123", "NLN"));
    QVERIFY(signInAndSetStatus(service, bobNs, "bob@tandril.test", "bob123", "NLN"));
    aliceNs.command("XFR", "SB");
    const auto handout = aliceNs.waitFor("XFR ");
    QVERIFY(handout);
    const QList<QByteArray> h = handout->line.split(' ');
    StandInClient alice;
    QVERIFY(connectToSwitchboard(alice, h.value(3)));
    alice.command("USR", "alice@tandril.test " + h.value(5));
    QVERIFY(alice.waitFor("USR"));
    alice.command("CAL", "bob@tandril.test");
    const auto rng = bobNs.waitFor("RNG");
    QVERIFY(rng);
    const QList<QByteArray> r = rng->line.split(' ');
    StandInClient bob;
    QVERIFY(connectToSwitchboard(bob, r.value(2)));
    bob.command("ANS", "bob@tandril.test " + r.value(4) + " " + r.value(1));
    QVERIFY(bob.waitFor("ANS"));
    QTRY_VERIFY(service.log().contains("> ANS 1 OK"));

    // The traffic lines only ("ns#2 < ..."): the start banner lists the demo accounts on purpose.
    QByteArray log;
    for (const QByteArray& line : service.log().split('\n'))
        if (line.split(' ').value(0).contains('#'))
            log += line + '\n';
    for (const QByteArray& secret : {QByteArray("alice123"), QByteArray("bob123"),
                                     QByteArray("pwd="), h.value(5), r.value(4)}) {
        QVERIFY2(!secret.isEmpty(), "a cookie was expected");
        QVERIFY2(!log.contains(secret), "a secret reached the trace");
    }
    for (const QByteArray& shown :
         {QByteArray("Authorization: [hidden]"), QByteArray("from-PP='[hidden]'"),
          QByteArray("TWN S [hidden]"), QByteArray("MSPAuth: [hidden]"), QByteArray("CKI [hidden]"),
          QByteArray("USR 1 alice@tandril.test [hidden]"),
          QByteArray("ANS 1 bob@tandril.test [hidden] ")})
        QVERIFY2(log.contains(shown), shown.constData());
}

void TestStandInSessions::switchboardChat()
{
    StandInService service(Quiet);
    StandInClient aliceNs, bobNs;
    QVERIFY(signInAndSetStatus(service, aliceNs, "alice@tandril.test", "alice123", "NLN"));
    QVERIFY(signInAndSetStatus(service, bobNs, "bob@tandril.test", "bob123", "NLN"));

    const int xfr = aliceNs.command("XFR", "SB");
    const auto handout = aliceNs.waitFor("XFR ");
    QVERIFY(handout);
    const QList<QByteArray> h = handout->line.split(' ');
    QCOMPARE(h.mid(0, 3), QList<QByteArray>({"XFR", QByteArray::number(xfr), "SB"}));
    QCOMPARE(h.value(4), QByteArray("CKI"));

    StandInClient alice;
    QVERIFY(connectToSwitchboard(alice, h.value(3)));
    alice.command("USR", "alice@tandril.test " + h.value(5));
    QCOMPARE(alice.waitFor("USR")->line, QByteArray("USR 1 OK alice@tandril.test Alice%20Martin"));
    alice.command("CAL", "bob@tandril.test");
    const auto ringing = alice.waitFor("CAL");
    QVERIFY(ringing);
    QVERIFY(ringing->line.startsWith("CAL 2 RINGING "));
    const QByteArray session = ringing->line.split(' ').value(3);

    const auto rng = bobNs.waitFor("RNG");
    QVERIFY(rng);
    const QList<QByteArray> r = rng->line.split(' ');
    QCOMPARE(r.value(1), session);
    QCOMPARE(r.value(3), QByteArray("CKI"));
    QCOMPARE(r.mid(5), QList<QByteArray>({"alice@tandril.test", "Alice%20Martin"}));

    // A wrong cookie is refused; the right one shows who is there, then OK.
    StandInClient intruder;
    QVERIFY(connectToSwitchboard(intruder, r.value(2)));
    intruder.command("ANS", "bob@tandril.test 1.2 " + session);
    QVERIFY(intruder.waitFor("911 1"));
    QVERIFY(intruder.waitForDisconnect());

    StandInClient bob;
    QVERIFY(connectToSwitchboard(bob, r.value(2)));
    bob.command("ANS", "bob@tandril.test " + r.value(4) + " " + session);
    QCOMPARE(bob.waitFor("IRO")->line, QByteArray("IRO 1 1 1 alice@tandril.test Alice%20Martin"));
    QCOMPARE(bob.waitFor("ANS")->line, QByteArray("ANS 1 OK"));
    QCOMPARE(alice.waitFor("JOI")->line, QByteArray("JOI bob@tandril.test Bob%20L%C3%A9ger"));

    // Messages are relayed byte for byte with the sender's address and name.
    const QByteArray text = textPayload("Salut, \xc3\xa7"
                                        "a va ?");
    const int acked = alice.payloadCommand("MSG", "A", text);
    auto relayed = bob.waitFor("MSG ");
    QVERIFY(relayed);
    QCOMPARE(relayed->line,
             "MSG alice@tandril.test Alice%20Martin " + QByteArray::number(text.size()));
    QCOMPARE(relayed->payload, text);
    QCOMPARE(alice.waitFor("ACK")->line, "ACK " + QByteArray::number(acked));

    const QByteArray typing = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\n"
                              "TypingUser: bob@tandril.test\r\n\r\n\r\n";
    bob.payloadCommand("MSG", "U", typing);
    bob.payloadCommand("MSG", "N", textPayload("oui"));
    QCOMPARE(alice.waitFor("MSG ")->payload, typing);
    QCOMPARE(alice.waitFor("MSG ")->payload, textPayload("oui"));
    // Delivered U and N messages get no answer: the first acknowledgement bob sees is the A's.
    const int third = bob.payloadCommand("MSG", "A", textPayload("!"));
    QVERIFY(QTest::qWaitFor([&] { return !bob.entries().empty(); }, 5000));
    QCOMPARE(bob.entries().front().line, "ACK " + QByteArray::number(third));

    // Bob leaves: alice is told, and what she sends now is not delivered.
    bob.sendLine("OUT");
    QVERIFY(bob.waitForDisconnect());
    QCOMPARE(alice.waitFor("BYE")->line, QByteArray("BYE bob@tandril.test"));
    const int lost = alice.payloadCommand("MSG", "N", textPayload("tu es l\xc3\xa0 ?"));
    QCOMPARE(alice.waitFor("NAK")->line, "NAK " + QByteArray::number(lost));
}

void TestStandInSessions::switchboardRefusals()
{
    StandInService service(Quiet);
    StandInClient aliceNs, bobNs;
    QVERIFY(signInAndSetStatus(service, aliceNs, "alice@tandril.test", "alice123", "HDN"));
    QVERIFY(signInAndSetStatus(service, bobNs, "bob@tandril.test", "bob123", "HDN"));

    // Hidden users get no switchboard.
    const int hidden = aliceNs.command("XFR", "SB");
    QCOMPARE(aliceNs.waitFor("913")->line, "913 " + QByteArray::number(hidden));
    aliceNs.command("CHG", "NLN");
    aliceNs.command("XFR", "SB");
    const auto handout = aliceNs.waitFor("XFR ");
    QVERIFY(handout);
    const QList<QByteArray> h = handout->line.split(' ');

    // The cookie is for alice only, and only once.
    StandInClient thief;
    QVERIFY(connectToSwitchboard(thief, h.value(3)));
    thief.command("USR", "bob@tandril.test " + h.value(5));
    QVERIFY(thief.waitFor("911"));
    QVERIFY(thief.waitForDisconnect());

    StandInClient alice;
    QVERIFY(connectToSwitchboard(alice, h.value(3)));
    alice.command("USR", "alice@tandril.test " + h.value(5));
    QVERIFY(alice.waitFor("USR 1 OK"));

    struct Call
    {
        QByteArray who, reply;
    };
    const Call calls[] = {
        {"denis@tandril.test", "217"},  // offline
        {"bob@tandril.test", "217"},    // hidden
        {"nobody@tandril.test", "217"}, // no such account
        {"not-an-address", "208"},      // not an address
        {"alice@tandril.test", "215"},  // already in the session
    };
    for (const Call& call : calls) {
        const int trid = alice.command("CAL", call.who);
        QCOMPARE(alice.waitFor(call.reply)->line, call.reply + " " + QByteArray::number(trid));
    }
    // Nobody to deliver to.
    const int nak = alice.payloadCommand("MSG", "A", textPayload("personne ?"));
    QCOMPARE(alice.waitFor("NAK")->line, "NAK " + QByteArray::number(nak));

    // Protocol violations end the connection: a payload over 1664 bytes, a lower-case mode.
    const QByteArray longest = textPayload(QByteArray(1664 - textPayload({}).size(), 'x'));
    QCOMPARE(longest.size(), 1664);
    const int full = alice.payloadCommand("MSG", "A", longest);
    QCOMPARE(alice.waitFor("NAK")->line, "NAK " + QByteArray::number(full));
    alice.payloadCommand("MSG", "N", longest + "x");
    QVERIFY(alice.waitForDisconnect());
    StandInClient second;
    aliceNs.command("XFR", "SB");
    const auto again = aliceNs.waitFor("XFR ");
    QVERIFY(again);
    QVERIFY(connectToSwitchboard(second, again->line.split(' ').value(3)));
    second.command("USR", "alice@tandril.test " + again->line.split(' ').value(5));
    QVERIFY(second.waitFor("USR 1 OK"));
    second.payloadCommand("MSG", "a", textPayload("x"));
    QVERIFY(second.waitForDisconnect());
    // Unauthenticated commands close too.
    StandInClient early;
    QVERIFY(connectToSwitchboard(early, h.value(3)));
    early.command("CAL", "bob@tandril.test");
    QVERIFY(early.waitForDisconnect());
}

void TestStandInSessions::unusedSwitchboardCookiesAreCapped()
{
    StandInService service(Quiet);
    StandInClient ns;
    QVERIFY(signInAndSetStatus(service, ns, "alice@tandril.test", "alice123", "NLN"));
    // Every hand-out is remembered until used or expired, so a client asking in a loop would grow
    // the service without bound; past a few dozen unused ones it is told to slow down.
    QByteArray first;
    for (int i = 0; i < 64; ++i) {
        ns.command("XFR", "SB");
        const auto handout = ns.waitFor("XFR ");
        QVERIFY(handout);
        if (first.isEmpty())
            first = handout->line;
    }
    const int refused = ns.command("XFR", "SB");
    QCOMPARE(ns.waitFor("800")->line, "800 " + QByteArray::number(refused));

    // Using one makes room for one more.
    StandInClient sb;
    QVERIFY(connectToSwitchboard(sb, first.split(' ').value(3)));
    sb.command("USR", "alice@tandril.test " + first.split(' ').value(5));
    QVERIFY(sb.waitFor("USR 1 OK"));
    const int again = ns.command("XFR", "SB");
    QVERIFY(ns.waitFor("XFR " + QByteArray::number(again) + " SB "));
    ns.command("XFR", "SB");
    QVERIFY(ns.waitFor("800"));
}

void TestStandInSessions::builtInContacts()
{
    StandInService service;
    StandInClient ns;
    QVERIFY(signIn(service, ns, "chloe@tandril.test", "chloe123"));
    ns.command("SYN", "0");
    const int chg = ns.command("CHG", "NLN");
    QCOMPARE(ns.waitFor("ILN")->line,
             "ILN " + QByteArray::number(chg) + " NLN echo@tandril.test %C3%89cho%20%28robot%29 0");

    // The echo contact joins when called, shows it is typing, then answers with the same text.
    ns.command("XFR", "SB");
    const auto handout = ns.waitFor("XFR ");
    QVERIFY(handout);
    StandInClient chat;
    QVERIFY(connectToSwitchboard(chat, handout->line.split(' ').value(3)));
    chat.command("USR", "chloe@tandril.test " + handout->line.split(' ').value(5));
    chat.command("CAL", "echo@tandril.test");
    QVERIFY(chat.waitFor("CAL 2 RINGING"));
    QVERIFY(chat.waitFor("JOI echo@tandril.test"));
    chat.payloadCommand("MSG", "N", textPayload("\xc3\xa9t\xc3\xa9"));
    const auto typing = chat.waitFor("MSG echo@tandril.test ");
    QVERIFY(typing);
    QVERIFY(typing->payload.contains("Content-Type: text/x-msmsgscontrol\r\n"));
    const auto echoed = chat.waitFor("MSG echo@tandril.test ");
    QVERIFY(echoed);
    QVERIFY(echoed->payload.contains("text/plain"));
    QVERIFY(echoed->payload.endsWith("\r\n\r\n\xc3\xa9t\xc3\xa9"));

    // The inviting contact adds chloe (a reverse-list addition) and rings her.
    const auto added = ns.waitFor("ADD 0 RL ", 10000);
    QVERIFY(added);
    QVERIFY(added->line.endsWith(" noemie@tandril.test No%C3%A9mie%20%28robot%29"));
    const auto rng = ns.waitFor("RNG ", 10000);
    QVERIFY(rng);
    const QList<QByteArray> r = rng->line.split(' ');
    QCOMPARE(r.value(5), QByteArray("noemie@tandril.test"));
    StandInClient invited;
    QVERIFY(connectToSwitchboard(invited, r.value(2)));
    invited.command("ANS", "chloe@tandril.test " + r.value(4) + " " + r.value(1));
    QVERIFY(invited.waitFor("IRO 1 1 1 noemie@tandril.test "));
    QVERIFY(invited.waitFor("ANS 1 OK"));
    const auto greeting = invited.waitFor("MSG noemie@tandril.test ", 10000);
    QVERIFY(greeting);
    QVERIFY(invited.waitFor("MSG noemie@tandril.test ", 10000)->payload.contains("text/plain"));
}

void TestStandInSessions::sessionsEnd()
{
    StandInService service(Quiet);
    StandInClient alice, bob;
    QVERIFY(signInAndSetStatus(service, bob, "bob@tandril.test", "bob123", "NLN"));

    // No switchboard before a status is set.
    QVERIFY(signIn(service, alice, "alice@tandril.test", "alice123"));
    const int early = alice.command("XFR", "SB");
    QCOMPARE(alice.waitFor("913")->line, "913 " + QByteArray::number(early));
    alice.command("SYN", "0");
    alice.command("CHG", "NLN");
    QVERIFY(bob.waitFor("NLN NLN alice@tandril.test"));

    // The service ends alice's session: she is told, disconnected and offline to bob.
    QVERIFY(service.admin("END alice@tandril.test"));
    QCOMPARE(alice.waitFor("OUT")->line, QByteArray("OUT SSD"));
    QVERIFY(alice.waitForDisconnect());
    QCOMPARE(bob.waitFor("FLN")->line, QByteArray("FLN alice@tandril.test"));
    QCOMPARE(service.adminReply("END alice@tandril.test"), QByteArray("ERR not signed in"));

    // Cut: her connections, a chat's too, drop with nothing said, and she is offline to bob all
    // the same.
    StandInClient again, chat;
    QVERIFY(signInAndSetStatus(service, again, "alice@tandril.test", "alice123", "NLN"));
    QVERIFY(bob.waitFor("NLN NLN alice@tandril.test"));
    QVERIFY(callOnSwitchboard(again, chat, "alice@tandril.test", "bob@tandril.test"));
    again.clearEntries();
    chat.clearEntries();
    QVERIFY(service.admin("CUT alice@tandril.test"));
    QVERIFY(again.waitForDisconnect());
    QVERIFY(chat.waitForDisconnect());
    QVERIFY(std::none_of(chat.entries().begin(), chat.entries().end(),
                         [](const auto& entry) { return entry.line.startsWith("OUT"); }));
    QVERIFY(std::none_of(again.entries().begin(), again.entries().end(),
                         [](const auto& entry) { return entry.line.startsWith("OUT"); }));
    QCOMPARE(bob.waitFor("FLN")->line, QByteArray("FLN alice@tandril.test"));
    QCOMPARE(service.adminReply("CUT alice@tandril.test"), QByteArray("ERR not signed in"));
}

// The client's sign-off is the bare "OUT"; one with a transaction id is taken alike. Either
// way the session ends quietly and the user goes offline to the watchers.
void TestStandInSessions::clientSignsOff_data()
{
    QTest::addColumn<QByteArray>("signOff");
    QTest::newRow("bare") << QByteArray("OUT");
    QTest::newRow("with an id") << QByteArray("OUT 24");
}

void TestStandInSessions::clientSignsOff()
{
    QFETCH(QByteArray, signOff);
    StandInService service(Quiet);
    StandInClient alice, bob;
    QVERIFY(signInAndSetStatus(service, bob, "bob@tandril.test", "bob123", "NLN"));
    QVERIFY(signInAndSetStatus(service, alice, "alice@tandril.test", "alice123", "NLN 0"));
    QCOMPARE(bob.waitFor("NLN ")->line, QByteArray("NLN NLN alice@tandril.test Alice%20Martin 0"));
    linesUntilNow(alice);

    alice.sendLine(signOff);
    QVERIFY(alice.waitForDisconnect());
    QVERIFY(alice.entries().empty());
    QCOMPARE(bob.waitFor("FLN")->line, QByteArray("FLN alice@tandril.test"));
    QCOMPARE(service.adminReply("STATUS alice@tandril.test"), QByteArray("OK FLN"));
}

void TestStandInSessions::silentConnections()
{
    StandInService service(Quiet);
    StandInClient alice, bob;
    QVERIFY(signInAndSetStatus(service, alice, "alice@tandril.test", "alice123", "NLN"));
    QVERIFY(signInAndSetStatus(service, bob, "bob@tandril.test", "bob123", "NLN"));
    linesUntilNow(alice);
    linesUntilNow(bob);

    // Bob's connection goes silent: what he sends is not acted on, nothing reaches him.
    QVERIFY(service.admin("SILENT bob@tandril.test"));
    bob.command("CHG", "AWY");
    bob.sendLine("PNG");
    QVERIFY(service.admin("SEND bob@tandril.test NOT 3"));
    QCOMPARE(service.adminReply("STATUS bob@tandril.test"), QByteArray("OK NLN"));
    QVERIFY(!mentions(linesUntilNow(alice), "bob@"));
    QVERIFY(bob.isConnected());
    QVERIFY(bob.entries().empty());

    // Every new connection is silent until the switch is turned off again.
    QVERIFY(service.admin("SILENT NEW"));
    StandInClient mute, speaking;
    QVERIFY(mute.connectTo(service.dispatchPort()));
    mute.command("VER", "MSNP8 CVR0");
    QCOMPARE(service.adminReply("STATUS bob@tandril.test"), QByteArray("OK NLN"));
    QVERIFY(service.admin("SILENT OFF"));
    QVERIFY(speaking.connectTo(service.dispatchPort()));
    speaking.command("VER", "MSNP8 CVR0");
    QVERIFY(speaking.waitFor("VER 1 MSNP8 CVR0"));
    QVERIFY(mute.entries().empty());
    QVERIFY(mute.isConnected());
}

QTEST_MAIN(TestStandInSessions)
#include "tst_StandInSessions.moc"
