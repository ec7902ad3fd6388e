// SPDX-License-Identifier: GPL-2.0-or-later
// tst_SwitchboardSession: the switchboard session without any window, against a scripted
// switchboard on 127.0.0.1: what goes on the wire, its flags and what it reports.
#include "ScriptedServer.h"
#include "SwitchboardTraffic.h"
#include "TraceCapture.h"
#include "session/SwitchboardSession.h"

#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

using namespace switchboardtraffic;

// Sent as the authentication string in call mode, and with a session id appended in answer mode.
// The trace test checks that it never appears in any trace line.
const QByteArray Cookie = "849102291.520491932";

// A session, its scripted switchboard, and what the session reported, one word per signal.
struct Session
{
    // Listens on 127.0.0.1. Its port is used to build address().
    ScriptedServer server;
    // Held by pointer, so a test can destroy the session while it is still connected.
    std::unique_ptr<SwitchboardSession> session;
    QStringList events;

    // The signal connections are made here, before any test calls StartSession, so the very first
    // "connecting" is recorded. Signals without data use the note factory; the two that carry a
    // value get their own lambdas.
    explicit Session(const SwitchboardLimits& limits = {})
        : session(std::make_unique<SwitchboardSession>(Own.toStdString(), Partner.toStdString(),
                                                       nullptr, limits))
    {
        SwitchboardSession* s = session.get();
        const auto note = [this](const QString& event) {
            return [this, event] { events << event; };
        };
        QObject::connect(s, &SwitchboardSession::connecting, note("connecting"));
        QObject::connect(s, &SwitchboardSession::opened, note("opened"));
        QObject::connect(s, &SwitchboardSession::closed, note("closed"));
        QObject::connect(s, &SwitchboardSession::failed, note("failed"));
        QObject::connect(s, &SwitchboardSession::notDelivered, note("not delivered"));
        QObject::connect(s, &SwitchboardSession::typingNotice, note("typing"));
        QObject::connect(s, &SwitchboardSession::errorReply, [this](const std::string& code) {
            events << "error " + QString::fromStdString(code);
        });
        QObject::connect(s, &SwitchboardSession::textReceived, [this](const std::string& text) {
            // The reported text is read as Latin-1. The payloads rows expect the UTF-8 bytes of
            // été on the wire to come back as été, so the session delivers Latin-1 bytes here.
            events << "text " + QString::fromLatin1(text.data(), qsizetype(text.size()));
        });
    }
    // The same "host:port" form that parseSwitchboardAddress accepts.
    std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }

    // Sends a line reported as "error 200" and waits for it: all sent before has been handled.
    bool sync()
    {
        server.send("200 0\r\n");
        // QList::value returns an empty string for index -1, so this check is also well defined
        // before any event has been recorded.
        return QTest::qWaitFor([this] { return events.value(events.size() - 1) == "error 200"; });
    }

    // Call mode up to the partner's joining; the ids are then at 3.
    void open()
    {
        // Call mode: the first command must be USR with id 1 and the cookie.
        session->StartSession(address(), Cookie.toStdString(), true);
        QVERIFY(server.waitForReceived("\r\n"));
        QCOMPARE(server.received(), "USR 1 " + Own + " " + Cookie + "\r\n");
        server.send("USR 1 OK " + Own + " Me\r\n");
        // The server waits for CAL before answering it, so the replies arrive in the order a real
        // server would send them.
        QVERIFY(server.waitForReceived("CAL"));
        // The partner's JOI is what opens the session. The RINGING reply alone does not.
        server.send("CAL 2 RINGING 11752013\r\nJOI " + Partner + " You\r\n");
        QTRY_VERIFY(session->SessionOpen());
        QCOMPARE(server.received(),
                 "USR 1 " + Own + " " + Cookie + "\r\nCAL 2 " + Partner + "\r\n");
        QCOMPARE(events, (QStringList{"connecting", "opened"}));
        // Traffic and events are cleared, so each test compares only what it caused itself.
        server.clearReceived();
        events.clear();
    }
};

// QVERIFY and QCOMPARE inside open() return only from open(). This macro then returns from the
// test itself when setup failed, instead of carrying on with a half-open session.
#define OPEN(s)                                                                                    \
    do {                                                                                           \
        (s).open();                                                                                \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

} // namespace

// A GUI-less main supplies the event loop that the sockets and timers need. Each test builds its
// own Session and scripted server.
class tst_SwitchboardSession : public QObject
{
    Q_OBJECT
private slots:
    void callAndReopen();
    void answerMode();
    void replies_data();
    void replies();
    void payloads_data();
    void payloads();
    void longTextGoesInParts();
    void floodInSlices();
    void framingViolationCloses();
    void handlerReadsOn();
    void unusableAddress_data();
    void unusableAddress();
    void startWhileConnectedChangesNothing();
    void destroyedWhileConnectedLeaves();
    void trace_data();
    void trace();
};

// A conversation opens, the partner leaves, Enter asks once for a new switchboard, and the held
// text goes out on it with the transaction ids carried on.
void tst_SwitchboardSession::callAndReopen()
{
    Session s;
    QVERIFY(!s.session->SessionStarted());
    // Before any switchboard exists, text is held and reported as pending.
    QCOMPARE(s.session->SubmitText("early"), SwitchboardSession::Submitted::Held);
    QVERIFY(s.session->SendPending());
    QVERIFY(!s.session->SendPendingText("early")); // not open yet
    s.session->SubmitText(std::string());          // pending again; still nothing to send
    OPEN(s);
    // Once open, the held text goes out first, as MSG 3.
    QVERIFY(s.session->SendPendingText("early"));
    QVERIFY(!s.session->SendPending());
    QCOMPARE(s.session->SubmitText("Salut"), SwitchboardSession::Submitted::Sent);
    // The length 123 is the 118-byte header plus the five bytes of "early" or "Salut".
    QTRY_COMPARE(s.server.received(),
                 "MSG 3 N 123\r\n" + Header + "early" + "MSG 4 N 123\r\n" + Header + "Salut");
    // Ids 3 and 4 were used, so the next one is 5.
    QCOMPARE(s.session->TransactionId(), 5);

    s.server.clearReceived();
    // When the partner leaves, the session answers with OUT. Only after the server closes the
    // connection is "closed" reported.
    s.server.send("BYE " + Partner + "\r\n");
    QVERIFY(s.server.waitForReceived("OUT\r\n"));
    s.server.closeClient();
    QTRY_COMPARE(s.events, QStringList{"closed"});
    QVERIFY(!s.session->SessionOpen());
    QVERIFY(s.session->WasOpen());

    // The first submit after a loss asks once for a switchboard; later submits are held until one
    // is started.
    QCOMPARE(s.session->SubmitText("again"), SwitchboardSession::Submitted::NeedsSwitchboard);
    QVERIFY(!s.session->SessionStarted());
    QCOMPARE(s.session->SubmitText("again"), SwitchboardSession::Submitted::Held);

    s.session->StartSession(s.address(), "auth2", true);
    QVERIFY(s.server.waitForReceived("auth2\r\n"));
    // The ids carry on from the last conversation, so the new USR uses 5 instead of restarting at
    // 1.
    QCOMPARE(s.server.received(), "USR 5 " + Own + " auth2\r\n");
    // The OK and the JOI arrive together; CAL 6 is still sent before the held text goes out as MSG
    // 7.
    s.server.send("USR 5 OK " + Own + " Me\r\nJOI " + Partner + " You\r\n");
    QTRY_VERIFY(s.session->SessionOpen());
    QVERIFY(s.session->SendPendingText("again"));
    QTRY_COMPARE(s.server.received(), "USR 5 " + Own + " auth2\r\nCAL 6 " + Partner +
                                          "\r\nMSG 7 N 123\r\n" + Header + "again");

    // A lost conversation is reopened from outside too; an open one is left alone.
    s.session->ReopenIfLost();
    // The session reopened just before is still started after ReopenIfLost.
    QVERIFY(s.session->SessionStarted());
}

void tst_SwitchboardSession::answerMode()
{
    Session s;
    // Answer mode: the authentication string already holds the cookie and the session id, and ANS
    // sends them unchanged.
    s.session->StartSession(s.address(), (Cookie + " 11752013").toStdString(), false);
    QVERIFY(s.server.waitForReceived("\r\n"));
    QCOMPARE(s.server.received(), "ANS 1 " + Own + " " + Cookie + " 11752013\r\n");
    // The roster lines come first and change nothing.
    s.server.send("IRO 1 1 1 " + Partner + " You\r\n");
    QVERIFY(s.sync());
    QVERIFY(!s.session->SessionOpen());
    s.server.send("ANS 1 OK\r\n");
    QTRY_VERIFY(s.session->SessionOpen());
    // The IRO line produced no event of its own; only the sync marker lies between "connecting"
    // and "opened".
    QCOMPARE(s.events, (QStringList{"connecting", "error 200", "opened"}));
    // Answer mode sends no CAL, so only id 1 (ANS) has been used.
    QCOMPARE(s.session->TransactionId(), 2);
    QVERIFY(!s.session->CallMode());
}

// The events column holds what is reported before the sync marker. The wire column holds what the
// session must send in reply.
void tst_SwitchboardSession::replies_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("error code") << QByteArray("217 5") << QStringList{"error 217"} << QByteArray();
    QTest::newRow("acknowledgement") << QByteArray("ACK 5") << QStringList() << QByteArray();
    // BYE, OUT and NAK are each answered with OUT.
    QTest::newRow("partner left") << "BYE " + Partner << QStringList() << QByteArray("OUT\r\n");
    QTest::newRow("server sign-off") << QByteArray("OUT") << QStringList() << QByteArray("OUT\r\n");
    QTest::newRow("not delivered")
        << QByteArray("NAK 5") << QStringList{"not delivered"} << QByteArray("OUT\r\n");
}

void tst_SwitchboardSession::replies()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, wire);

    Session s;
    OPEN(s);
    s.server.send(line + "\r\n");
    QVERIFY(s.sync());
    QCOMPARE(s.events, events + QStringList{"error 200"});
    // An empty wire column means nothing at all must have been sent by the time the sync marker
    // has been handled.
    if (!wire.isEmpty())
        QVERIFY(s.server.waitForReceived(wire));
    QCOMPARE(s.server.received(), wire);
    QVERIFY(s.session->SessionOpen()); // replies alone do not close the conversation
}

void tst_SwitchboardSession::payloads_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("events");

    // textMessage and block come from switchboardtraffic and build complete MSG blocks around a
    // payload.
    const QByteArray text = textMessage("\xc3\xa9t\xc3\xa9");
    QTest::newRow("text in UTF-8") << QList<QByteArray>{text} << QStringList{"text été"};
    // Cutting the block at byte 40 delivers its payload in two reads, so the session must keep the
    // first piece until the rest arrives.
    QTest::newRow("split in the payload")
        << QList<QByteArray>{text.left(40), text.mid(40)} << QStringList{"text été"};
    QTest::newRow("typing notice")
        << QList<QByteArray>{block("Content-Type: text/x-msmsgscontrol\r\nTypingUser: " + Partner +
                                   "\r\n\r\n\r\n")}
        << QStringList{"typing"};
    // Other kinds of payload are consumed without any report.
    QTest::newRow("other kind") << QList<QByteArray>{block(
                                       "Content-Type: text/x-clientcaps\r\n\r\nClient-Name: X\r\n")}
                                << QStringList();
    // The payload's own lines look like error replies; they stay inside the block.
    QTest::newRow("payload lines are not replies")
        << QList<QByteArray>{block("Content-Type: text/plain\r\n\r\n404 x\r\n217 y")}
        << QStringList{"text 404 x\r\n217 y"};
}

void tst_SwitchboardSession::payloads()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, events);

    Session s;
    OPEN(s);
    for (const QByteArray& chunk : chunks) {
        s.server.send(chunk);
        // Each chunk is flushed from the server side before the next one is queued.
        QTRY_VERIFY(!s.server.client()->bytesToWrite());
    }
    QVERIFY(s.sync());
    QCOMPARE(s.events, events + QStringList{"error 200"});
    // After a complete block, no input is left buffered.
    QCOMPARE(s.session->PendingBytes(), std::size_t(0));
    QCOMPARE(s.server.received(), QByteArray());
}

// A line too long for one message goes as consecutive messages within the switchboard's limit,
// cut between words; a refusal of any part is reported as a failed delivery.
void tst_SwitchboardSession::longTextGoesInParts()
{
    Session s;
    OPEN(s);
    QByteArray latin1;
    // Every ninth character is a space, every other third character is é, and the rest are
    // letters. The é bytes roughly double in UTF-8, which gives well over 4·1546 bytes.
    for (int i = 0; i < 5000; ++i)
        latin1 += i % 9 == 8 ? ' ' : i % 3 == 2 ? '\xe9' : char('a' + i % 26);
    QCOMPARE(s.session->SubmitText(latin1.toStdString()), SwitchboardSession::Submitted::Sent);
    const QByteArray utf8 = QString::fromLatin1(latin1).toUtf8();
    // SubmitText takes one id per part, so the number of parts is the count of ids used since 3.
    const int parts = s.session->TransactionId() - 3;
    QVERIFY(parts >= 4);

    QByteArray sent;
    // The body contains no upper-case letters, so "MSG " can only match command lines.
    QTRY_COMPARE(s.server.received().count("MSG "), parts);
    QTRY_VERIFY(s.server.received().endsWith(utf8.right(10)));
    QByteArray rest = s.server.received();
    // Each command is "MSG id N length". Its payload is taken by that declared length, and the
    // rest is parsed as the next command.
    for (int id = 3; id < 3 + parts; ++id) {
        const int lineEnd = rest.indexOf("\r\n");
        const QList<QByteArray> words = rest.left(lineEnd).split(' ');
        QCOMPARE(words.size(), 4);
        QCOMPARE(words[0], QByteArray("MSG"));
        QCOMPARE(words[1].toInt(), id);
        const int length = words[3].toInt();
        QVERIFY2(length <= 1664, words[3].constData());
        const QByteArray payload = rest.mid(lineEnd + 2, length);
        QVERIFY(payload.startsWith(Header));
        const QByteArray body = payload.mid(Header.size());
        QVERIFY(!body.isEmpty());
        // A byte whose top two bits are 10 is a UTF-8 continuation byte.
        QVERIFY((body.at(0) & 0xC0) != 0x80); // no part starts inside a character
        QVERIFY(id == 2 + parts || body.endsWith(' ')); // nor inside a word
        sent += body;
        rest = rest.mid(lineEnd + 2 + length);
    }
    QCOMPARE(rest, QByteArray());
    QCOMPARE(sent, utf8);

    s.server.clearReceived();
    // Accepting part 3 and refusing part 4 still makes the whole line count as not delivered, and
    // the session then leaves with OUT.
    s.server.send("ACK 3\r\nNAK 4\r\n");
    QTRY_COMPARE(s.events, QStringList{"not delivered"});
    QVERIFY(s.server.waitForReceived("OUT\r\n"));
}

// A flood is handled a slice at a time: the event loop turns between slices (a zero timer set
// in the first slice fires before the second), the lines keep their order, and the server's
// close behind them is reported after the last one.
void tst_SwitchboardSession::floodInSlices()
{
    // The time limit is an hour, so only the limit of 10 items ends a slice.
    Session s({.sliceItems = 10, .sliceTime = std::chrono::hours(1)});
    OPEN(s);
    QByteArray flood;
    QStringList expected;
    // Codes 100 to 599 all sort between 000 and 999, so each line is reported as an error reply.
    for (int code = 100; code < 600; ++code) {
        flood += QByteArray::number(code) + " 0\r\n";
        expected << "error " + QString::number(code);
    }
    qsizetype handledWhenTimerFired = -1;
    // This slot is connected after the one Session made, and Qt calls slots in connection order.
    // On the first error, events therefore already has one entry.
    QObject::connect(s.session.get(), &SwitchboardSession::errorReply, [&] {
        if (s.events.size() == 1)
            QTimer::singleShot(0, [&] { handledWhenTimerFired = s.events.size(); });
    });
    s.server.send(flood);
    // Closing right behind the flood checks that "closed" comes only after all 500 lines have been
    // handled.
    s.server.closeClient();
    QTRY_COMPARE(s.events.size(), expected.size() + 1);
    QCOMPARE(s.events, expected + QStringList{"closed"});
    // The zero timer runs only when the event loop turns. Seeing between 1 and 10 events at that
    // point shows that the first slice held at most 10 lines.
    QVERIFY2(handledWhenTimerFired >= 1 && handledWhenTimerFired <= 10,
             QByteArray::number(handledWhenTimerFired));
    QVERIFY(!s.session->SessionOpen());
}

void tst_SwitchboardSession::framingViolationCloses()
{
    Session s;
    OPEN(s);
    // The server-side socket is taken first, so the test can check afterwards that the session
    // disconnected it.
    QTcpSocket* serverSide = s.server.client();
    // A length field of "5a" is not a number. The session closes, drops its buffered input and
    // disconnects.
    s.server.send("MSG x y 5a\r\n");
    QTRY_COMPARE(s.events, QStringList{"closed"});
    QVERIFY(!s.session->Active());
    QVERIFY(!s.session->SessionOpen());
    QCOMPARE(s.session->PendingBytes(), std::size_t(0));
    QTRY_COMPARE(serverSide->state(), QAbstractSocket::UnconnectedState);
}

// A handler may hand the session more input: it is read at once, behind what was waiting, and
// the line being handled is not disturbed by the lines read meanwhile.
void tst_SwitchboardSession::handlerReadsOn()
{
    Session s;
    bool fed = false;
    // std::exchange feeds the extra input only on the first error reply, so handling NAK cannot
    // feed again.
    QObject::connect(s.session.get(), &SwitchboardSession::errorReply, [&] {
        if (!std::exchange(fed, true))
            s.session->ReceiveBytes("NAK 1\r\n");
    });
    // The first line is the longest, so storage reused for the later ones would still hold it.
    s.session->ReceiveBytes("217 5 " + std::string(40, 'x') + "\r\nJOI " + Partner.toStdString() +
                            " You\r\n");
    // The fed NAK is handled after the JOI that was already waiting. A JOI opens the session even
    // though no connection was ever made.
    QCOMPARE(s.events, (QStringList{"error 217", "opened", "not delivered"}));
    QCOMPARE(s.session->PendingBytes(), std::size_t(0));
}

void tst_SwitchboardSession::unusableAddress_data()
{
    QTest::addColumn<QByteArray>("address"); // empty: a port nobody listens on
    QTest::addColumn<QStringList>("events");
    // Without a port the address is rejected before any connection attempt, so "connecting" is
    // never reported.
    QTest::newRow("no port") << QByteArray("127.0.0.1") << QStringList{"failed"};
    QTest::newRow("refused") << QByteArray() << QStringList{"connecting", "failed"};
}

void tst_SwitchboardSession::unusableAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QStringList, events);
    // The local server goes out of scope at the end of this block, so nothing listens on its port
    // any more and the connection is refused.
    if (address.isEmpty()) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = "127.0.0.1:" + QByteArray::number(closed.serverPort());
    }
    Session s;
    s.session->StartSession(address.toStdString(), "auth", true);
    QTRY_COMPARE(s.events, events);
    // Even after a failure the session counts as started, and since USR was never sent, the id
    // stays at 1.
    QVERIFY(s.session->SessionStarted());
    QVERIFY(!s.session->Active());
    QVERIFY(!s.session->Connecting());
    QCOMPARE(s.session->TransactionId(), 1);
}

void tst_SwitchboardSession::startWhileConnectedChangesNothing()
{
    Session s;
    OPEN(s);
    // A start while connected is ignored: the authentication string, the mode and the events stay
    // unchanged.
    s.session->StartSession("127.0.0.1:1", "other 1", false);
    QCOMPARE(s.session->AuthString(), Cookie.toStdString());
    QVERIFY(s.session->CallMode());
    QVERIFY(s.sync());
    QCOMPARE(s.events, QStringList{"error 200"});
    QVERIFY(s.session->Active());
}

void tst_SwitchboardSession::destroyedWhileConnectedLeaves()
{
    Session s;
    OPEN(s);
    // Destroying the session while it is connected still sends OUT to the server.
    s.session.reset();
    QVERIFY(s.server.waitForReceived("OUT\r\n"));
    QCOMPARE(s.server.received(), QByteArray("OUT\r\n"));
}

void tst_SwitchboardSession::trace_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("switched on") << true;
    QTest::newRow("off by default") << false;
}

// With the category on, every line in and out is traced, the authentication string masked in
// both modes; without it, nothing is written.
void tst_SwitchboardSession::trace()
{
    QFETCH(bool, enabled);
    // The trace category is switched on or off for the lifetime of this object.
    const TraceCapture trace(enabled);
    const QByteArray incoming = block("Content-Type: text/plain\r\n\r\nhi");
    {
        Session s;
        OPEN(s);
        s.session->SubmitText("hello");
        s.server.send(incoming);
        QTRY_COMPARE(s.events, QStringList{"text hi"});
    }
    {
        Session s;
        s.session->StartSession(s.address(), (Cookie + " 11752013").toStdString(), false);
        QVERIFY(s.server.waitForReceived("\r\n"));
    }
    const QString all = trace.lines().join(QLatin1Char('\n'));
    // The cookie must be absent whether tracing is on or off.
    QVERIFY2(!all.contains(QString::fromLatin1(Cookie)), qPrintable(all));
    if (!enabled) {
        QCOMPARE(trace.lines(), QStringList());
        return;
    }
    // ">>" marks lines sent and "<<" lines received; for a MSG block only its command line is
    // traced. Each line is only checked for presence, not for order.
    const QList<QByteArray> expected{">> USR 1 " + Own + " ***",
                                     "<< USR 1 OK " + Own + " Me",
                                     ">> CAL 2 " + Partner,
                                     "<< JOI " + Partner + " You",
                                     ">> MSG 3 N 123",
                                     "<< " + incoming.left(incoming.indexOf('\r')),
                                     ">> OUT",
                                     ">> ANS 1 " + Own + " *** 11752013"};
    for (const QByteArray& line : expected)
        QVERIFY2(trace.lines().contains(QString::fromLatin1(line)),
                 qPrintable(QString::fromLatin1(line) + " not in:\n" + all));
}

QTEST_GUILESS_MAIN(tst_SwitchboardSession)
#include "tst_SwitchboardSession.moc"
