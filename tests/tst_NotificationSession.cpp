// SPDX-License-Identifier: GPL-2.0-or-later
// The notification session without any window: driven over loopback by a scripted server, its
// questions and notices answered through its methods, as a window does.
#include "session/NotificationSession.h"

#include "LoopbackSettings.h"
#include "ProtocolConstants.h"
#include "ScriptedServer.h"
#include "support/TraceCapture.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Records every question and notice the session signals and answers it through the session's
// methods: at once, or with hold only when the test calls them itself.
struct PromptRecorder : QObject
{
    QStringList asked; // "reverse-add <email> <name>", "failure <text>", "lost", ...
    bool addBack = true;
    bool deleteConfirmed = true;
    bool hold = false;
    std::function<void()> whileOpen;

    void watch(NotificationSession& session)
    {
        using S = NotificationSession;
        S* s = &session;
        connect(s, &S::reverseAddAsked, this,
                [=, this](const std::string& email, const auto& name) {
                    record("reverse-add " + l1(email) + " " + l1(name),
                           [=, this] { s->AnswerReverseAdd(email, addBack); });
                });
        connect(s, &S::deleteConfirmationAsked, this, [=, this](const std::string& email) {
            record("delete " + l1(email), [=, this] { s->AnswerDelete(email, deleteConfirmed); });
        });
        connect(s, &S::failureReported, this, [=, this](const std::string& message) {
            record("failure " + l1(message), [=] { s->FailureAcknowledged(); });
        });
        // A lost connection to be signed in again: no box, nothing to answer.
        connect(s, &S::connectionLost, this, [this] { asked << "lost"; });
        const auto notice = [=, this](const char* kind) {
            return [=, this](const std::string& text) {
                record(kind + l1(text), [=] { s->NoticeClosed(); });
            };
        };
        connect(s, &S::commandRefused, this, notice("error "));
        connect(s, &S::mailNotice, this, notice("mail "));
        connect(s, &S::notice, this, notice("notice "));
    }
    void record(const QString& entry, const std::function<void()>& answer)
    {
        asked << entry;
        if (whileOpen)
            whileOpen();
        if (!hold)
            answer();
    }
    static QString l1(const std::string& text)
    {
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    }
};

// Error replies as the server sends them for commands counted from the sign-in: each
// three-digit reply's id becomes the id on the wire, idBase more.
QByteArray onWire(const QByteArray& replies, std::int64_t idBase)
{
    QByteArray out;
    for (const QByteArray& line : replies.split('\n')) {
        if (line.isEmpty())
            continue;
        QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() > 1 && words[0].size() == 3 && words[0].front() >= '0' &&
            words[0].front() <= '9')
            words[1] = QByteArray::number(words[1].toLongLong() + idBase);
        out += words.join(' ') + "\r\n";
    }
    return out;
}

// A mail payload as the notification server sends it: "MSG Hotmail Hotmail <length>".
QByteArray mailMessage(const QByteArray& payload)
{
    return "MSG Hotmail Hotmail " + QByteArray::number(payload.size()) + "\r\n" + payload;
}

// The session's sockets (the dispatch connection and the one a redirection opens).
QList<TClientSocket*> socketsOf(NotificationSession& session)
{
    return session.findChildren<TClientSocket*>();
}

} // namespace

class tst_NotificationSession : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void signInHandshakeAndRedirection();
    void listSynchronisation_data();
    void listSynchronisation();
    void serverSignsOut();
    void mailNotices();
    void mailPayloads_data();
    void mailPayloads();
    void payloadNoticesWaitWhileOpen();
    void switchboardLines();
    void deleteAsksThenSends();
    void blockListBeforeAllow_data();
    void blockListBeforeAllow();
    void reAddedContactKeepsReverseList_data();
    void reAddedContactKeepsReverseList();
    void statusCarriesClientId_data();
    void statusCarriesClientId();
    void traceHidesTicket();
    void signInStepEnds_data();
    void signInStepEnds();
    void commandErrors_data();
    void commandErrors();
    void switchboardRefusal();
    void silentServer_data();
    void silentServer();
    void oneEndOneReportThenSignInAgain();
    void answerAfterSessionEnded_data();
    void answerAfterSessionEnded();
    void contactListCap();
    void redirectionCap();
    void signInAgainStartsAtDispatch();
    void readerSlices();
    void unreadOutputEndsSession();
    void stalledServerEndsSession();
    void keepAlive_data();
    void keepAlive();
    void keepAliveUnanswered();
    void sessionEnds_data();
    void sessionEnds();

private:
    // The session connected to m_peer as after a sign-in; m_peer counts the ids from 1 after it.
    bool connectSession();
    // Settings that start the session at port on loopback.
    static SessionSettings settingsFor(quint16 port) { return loopbackSettings(port); }
    void makeSession(const SessionSettings& settings)
    {
        m_session = std::make_unique<NotificationSession>(settings);
        m_prompts->watch(*m_session);
    }

    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<ScriptedServer> m_peer;
    std::unique_ptr<NotificationSession> m_session;
};

void tst_NotificationSession::init()
{
    m_prompts = std::make_unique<PromptRecorder>();
    m_peer = std::make_unique<ScriptedServer>();
    makeSession(settingsFor(m_peer->port()));
}

void tst_NotificationSession::cleanup()
{
    m_session.reset();
    m_peer.reset();
    m_prompts.reset();
}

bool tst_NotificationSession::connectSession()
{
    m_session->SignIn("me@tandril.test", "secret");
    if (!m_peer->waitForClient() || m_peer->takeLines("VER 1 MSNP8 CVR0\r\n") != "VER 1 MSNP8 CVR0")
        return false;
    // The first status confirmation ends the sign-in.
    m_peer->send("CHG 0 NLN 0\r\n");
    if (!QTest::qWaitFor([this] { return m_session->SignedIn(); }, 5000))
        return false;
    m_peer->idBase = m_session->TransactionId() - 1;
    return true;
}

void tst_NotificationSession::signInHandshakeAndRedirection()
{
    m_session->SignIn("me@tandril.test", "secret");
    QVERIFY(m_peer->waitForClient());
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("VER 1 MSNP8 CVR0"));
    m_peer->send("VER 1 MSNP8 CVR0\r\n");
    QCOMPARE(m_peer->takeLines("\r\n"),
             QByteArray("CVR 2 0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS me@tandril.test"));
    m_peer->send("CVR 2 1.0.0000 1.0.0000 1.0.0000 x y\r\n");
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("USR 3 TWN I me@tandril.test"));

    // The session moves to the notification server on the other socket; the ids go on.
    ScriptedServer next;
    m_peer->send("XFR 3 NS 127.0.0.1:" + QByteArray::number(next.port()) + " 0 127.0.0.1:1863\r\n");
    QVERIFY(next.waitForClient());
    QCOMPARE(next.takeLines("\r\n"), QByteArray("VER 4 MSNP8 CVR0"));
    QTRY_COMPARE(m_peer->client()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(m_session->Connected());
    QVERIFY(m_prompts->asked.isEmpty());
}

// "SYN" announces the lines; the reverse-add question comes before the line is counted, and the
// status goes out after the last line and the last answer.
void tst_NotificationSession::listSynchronisation_data()
{
    QTest::addColumn<bool>("addBack");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("contacts");
    QTest::newRow("added back")
        << true
        << QByteArray("ADD 1 AL bob@tandril.test Bob|ADD 2 FL new@tandril.test N%C3%A9o|"
                      "ADD 3 AL new@tandril.test N%C3%A9o|CHG 4 HDN 0")
        << 2;
    QTest::newRow("blocked")
        << false
        << QByteArray(
               "ADD 1 AL bob@tandril.test Bob|ADD 2 BL new@tandril.test N%C3%A9o|CHG 3 HDN 0")
        << 1;
}

void tst_NotificationSession::listSynchronisation()
{
    QFETCH(bool, addBack);
    QFETCH(QByteArray, sent);
    QFETCH(int, contacts);
    QVERIFY(connectSession());
    m_prompts->addBack = addBack;
    int pendingWhileAsked = -1;
    m_prompts->whileOpen = [&] { pendingWhileAsked = m_session->PendingLists(); };
    QSignalSpy syncs(m_session.get(), &NotificationSession::listSyncStarted);

    m_peer->send("SYN 5 12 2 0\r\n"
                 "LST bob@tandril.test Bob 1 0\r\n"
                 "LST new@tandril.test N%C3%A9o 8 0\r\n");
    QCOMPARE(m_peer->takeLines("HDN 0\r\n"), sent);
    QCOMPARE(syncs.size(), 1);
    QCOMPARE(m_prompts->asked, QStringList{QString::fromUtf8("reverse-add new@tandril.test Néo")});
    QCOMPARE(pendingWhileAsked, 1);
    QCOMPARE(m_session->PendingLists(), 0);
    QCOMPARE(m_session->Contacts().Count(), contacts);
    QVERIFY(m_session->Contacts().Find("bob@tandril.test"));
}

void tst_NotificationSession::serverSignsOut()
{
    QVERIFY(connectSession());
    m_session->AddContactItem("bob@tandril.test", "Bob", protocol::FL | protocol::AL);
    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    m_peer->send("OUT\r\n");
    QVERIFY(failed.wait());
    QCOMPARE(m_prompts->asked,
             QStringList{QString::fromUtf8("failure Connexion terminée par le serveur")});
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("OUT"));
    QCOMPARE(m_session->Contacts().Count(), 0);
}

void tst_NotificationSession::mailNotices()
{
    QVERIFY(connectSession());
    m_peer->send("Inbox-Unread: 0\r\nInbox-Unread: 3\r\nFrom: Ann <ann@x.test>\r\n");
    QTRY_COMPARE(m_prompts->asked.size(), 1);
    m_session->SetNewMailNotices(true);
    m_peer->send("From: Ann <ann@x.test>\r\n");
    QTRY_COMPARE(m_prompts->asked.size(), 2);
    QCOMPARE(m_prompts->asked,
             QStringList(
                 {QStringLiteral("mail Vous avez 3 email(s) non-lu(s)."),
                  QString::fromUtf8("mail Vous avez reçu un nouvel email de: Ann <ann@x.test>.")}));
}

// "MSG" payloads are framed by their length: their lines are read for the mail notices only, in
// whatever pieces they arrive, and a bad length ends the connection. The session's reader takes
// chunks one by one, each read as far as it goes before the next; a last mail payload over the
// connection marks that everything before it was read.
void tst_NotificationSession::mailPayloads_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("ends"); // the connection is lost: the marker is never read

    const QString unread2 = QStringLiteral("mail Vous avez 2 email(s) non-lu(s).");
    const QString fromAnn = QString::fromUtf8("mail Vous avez reçu un nouvel email de: Ann.");
    const QByteArray both =
        "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinitialemailnotification; "
        "charset=UTF-8\r\n\r\nInbox-Unread: 2\r\nFrom: Ann\r\nInbox-URL: /x\r\n\r\n";
    const QByteArray whole = mailMessage(both);
    QTest::newRow("two notices from one payload")
        << QByteArrayList{whole} << QStringList{unread2, fromAnn} << false;
    QTest::newRow("in pieces, cut inside the line, the length and a payload line")
        << QByteArrayList{whole.left(10), whole.mid(10, 12), whole.mid(22, 60), whole.mid(82, 37),
                          whole.mid(119)}
        << QStringList{unread2, fromAnn} << false;
    QTest::newRow("byte by byte at the end")
        << (QByteArrayList{whole.chopped(3)} << whole.right(3).left(1) << whole.right(2).left(1)
                                             << whole.right(1))
        << QStringList{unread2, fromAnn} << false;
    // Were these lines commands, "OUT" would end the session, "CHL" be answered, "ADD ... RL"
    // ask a question and "ILN" set a presence.
    QTest::newRow("lines that look like commands do nothing")
        << QByteArrayList{mailMessage("ILN 7 NLN bob@tandril.test Bob 0\r\nCHL 0 1\r\n"
                                      "ADD 0 RL 1 eve@tandril.test Eve\r\nOUT\r\nNOT 3\r\n\r\n")}
        << QStringList{} << false;
    // The line after the payload is a line of its own, also when the payload has no last LF.
    QTest::newRow("payload without a last line end, command after it")
        << QByteArrayList{mailMessage("Inbox-Unread: 2\r\nFrom: Ann") + "Inbox-Unread: 4\r\n"}
        << QStringList{unread2, fromAnn, QStringLiteral("mail Vous avez 4 email(s) non-lu(s).")}
        << false;
    QTest::newRow("empty payload")
        << QByteArrayList{"MSG Hotmail Hotmail 0\r\n"} << QStringList{} << false;
    const QStringList lost{QStringLiteral("failure Connexion perdue")};
    QTest::newRow("length missing")
        << QByteArrayList{"MSG Hotmail Hotmail\r\nInbox-Unread: 2\r\n"} << lost << true;
    QTest::newRow("length not decimal")
        << QByteArrayList{"MSG Hotmail Hotmail 2x\r\nInbox-Unread: 2\r\n"} << lost << true;
    QTest::newRow("length over the limit")
        << QByteArrayList{"MSG Hotmail Hotmail " +
                          QByteArray::number(framing::MaxPayloadLength + 1) +
                          "\r\nInbox-Unread: 2\r\n"}
        << lost << true;
}

void tst_NotificationSession::mailPayloads()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, asked);
    QFETCH(bool, ends);
    QVERIFY(connectSession());
    m_session->SetNewMailNotices(true);
    m_session->AddContactItem("bob@tandril.test", "Bob", protocol::FL | protocol::AL);
    for (const QByteArray& chunk : chunks)
        m_session->ReceiveBytes(chunk.toStdString());
    if (ends) {
        QTRY_COMPARE(m_prompts->asked, asked);
        QTRY_VERIFY(!m_session->Connected());
        return;
    }
    m_peer->send(mailMessage("Inbox-Unread: 9\r\n"));
    asked << QStringLiteral("mail Vous avez 9 email(s) non-lu(s).");
    QTRY_COMPARE(m_prompts->asked, asked);
    QVERIFY(m_session->Connected());
    QCOMPARE(m_peer->received(), QByteArray());
    QVERIFY(m_session->Contacts().Find("bob@tandril.test")->presence == Presence::Offline);
}

// The notices of one payload open only up to the limit of open boxes; the rest of the payload
// waits, and each answer lets one more in.
void tst_NotificationSession::payloadNoticesWaitWhileOpen()
{
    QVERIFY(connectSession());
    m_prompts->hold = true;
    const int limit = NotificationSession::MaxOpenPrompts;
    QByteArray payload;
    for (int n = 1; n <= limit + 2; ++n)
        payload += "Inbox-Unread: " + QByteArray::number(n) + "\r\n";
    m_peer->send(mailMessage(payload));
    QTRY_COMPARE(m_prompts->asked.size(), limit);
    // The rest waits whatever the turns of the event loop bring.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(m_prompts->asked.size(), limit);
    m_session->NoticeClosed();
    QTRY_COMPARE(m_prompts->asked.size(), limit + 1);
    m_session->NoticeClosed();
    m_session->NoticeClosed();
    QTRY_COMPARE(m_prompts->asked.size(), limit + 2);
    QCOMPARE(m_prompts->asked.back(),
             QStringLiteral("mail Vous avez %1 email(s) non-lu(s).").arg(limit + 2));
}

void tst_NotificationSession::switchboardLines()
{
    QVERIFY(connectSession());
    QSignalSpy handedOut(m_session.get(), &NotificationSession::switchboardHandedOut);
    QSignalSpy invited(m_session.get(), &NotificationSession::invitedToChat);
    m_session->RequestSwitchboard();
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("XFR 1 SB"));
    // A hand-out without a transaction id answers no request.
    m_peer->send("XFR 1 SB 10.0.0.3:1865 CKI 1726.1050.323\r\n"
                 "XFR x SB 10.0.0.5:1865 CKI 1726.1050.324\r\n"
                 "RNG 99 10.0.0.4:1865 CKI 8491.5204 bob@tandril.test Bob\r\n"
                 "RNG 98 10.0.0.4:1865 CKI 8491.5204\r\n");
    QVERIFY(invited.wait());
    QCOMPARE(handedOut.size(), 1);
    QCOMPARE(handedOut[0][0].toInt(), 1);
    QCOMPARE(handedOut[0][1].value<std::string>(), std::string("10.0.0.3:1865"));
    QCOMPARE(handedOut[0][2].value<std::string>(), std::string("1726.1050.323"));
    QCOMPARE(invited.size(), 1);
    QCOMPARE(invited[0][0].value<std::string>(), std::string("99"));
    QCOMPARE(invited[0][2].value<std::string>(), std::string("8491.5204"));
    QCOMPARE(invited[0][3].value<std::string>(), std::string("bob@tandril.test"));
}

// The question comes first; the contact is found again by address after it, and one who has the
// user in their list is blocked as well.
void tst_NotificationSession::deleteAsksThenSends()
{
    QVERIFY(connectSession());
    using namespace protocol;
    m_session->AddContactItem("bob@tandril.test", "Bob", FL | AL | RL);
    m_prompts->deleteConfirmed = false;
    m_session->DeleteContact("bob@tandril.test");
    QCOMPARE(m_session->Contacts().Count(), 1);
    m_prompts->deleteConfirmed = true;
    m_session->DeleteContact("bob@tandril.test");
    QCOMPARE(m_prompts->asked, QStringList({"delete bob@tandril.test", "delete bob@tandril.test"}));
    QCOMPARE(m_peer->takeLines("Bob\r\n"),
             QByteArray("REM 1 FL bob@tandril.test|REM 2 AL bob@tandril.test|"
                        "ADD 3 BL bob@tandril.test Bob"));
    QCOMPARE(m_session->Contacts().Count(), 0);
}

// The allow and block lists exclude each other: an address the session knows on the block list
// leaves it before it is added or allowed again. Steps: "< line" is a line from the server,
// "item <bits>" an item for Bob, and "delete", "block", "unblock", "add" what the user does.
void tst_NotificationSession::blockListBeforeAllow_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("addBack"); // the answer to the reverse-add question
    QTest::addColumn<QString>("sent");
    QTest::newRow("deleted, in their list, re-added")
        << QStringList{"item 11", "delete", "add"} << true
        << "REM 1 FL bob@tandril.test|REM 2 AL bob@tandril.test|ADD 3 BL bob@tandril.test Bob|"
           "REM 4 BL bob@tandril.test|"
           "ADD 5 FL bob@tandril.test bob@tandril.test|ADD 6 AL bob@tandril.test bob@tandril.test";
    QTest::newRow("deleted, not in their list, re-added")
        << QStringList{"item 3", "delete", "add"} << true
        << "REM 1 FL bob@tandril.test|REM 2 AL bob@tandril.test|"
           "ADD 3 FL bob@tandril.test bob@tandril.test|ADD 4 AL bob@tandril.test bob@tandril.test";
    QTest::newRow("blocked in the list lines, added")
        << QStringList{"< LST bob@tandril.test Bob 12 0", "add"} << true
        << "REM 1 BL bob@tandril.test|"
           "ADD 2 FL bob@tandril.test bob@tandril.test|ADD 3 AL bob@tandril.test bob@tandril.test";
    QTest::newRow("blocked in the list lines, then unblocked by the server")
        << QStringList{"< LST bob@tandril.test Bob 12 0", "< REM 0 BL 7 bob@tandril.test", "add"}
        << true
        << "ADD 1 FL bob@tandril.test bob@tandril.test|"
           "ADD 2 AL bob@tandril.test bob@tandril.test";
    QTest::newRow("blocked in the list lines, adds the user again: yes")
        << QStringList{"< LST bob@tandril.test Bob 12 0", "< ADD 0 RL 8 bob@tandril.test Bob"}
        << true
        << "REM 1 BL bob@tandril.test|ADD 2 FL bob@tandril.test Bob|"
           "ADD 3 AL bob@tandril.test Bob";
    QTest::newRow("reverse add answered no, then added")
        << QStringList{"< ADD 0 RL 8 bob@tandril.test Bob", "add"} << false
        << "ADD 1 BL bob@tandril.test Bob|REM 2 BL bob@tandril.test|"
           "ADD 3 FL bob@tandril.test bob@tandril.test|ADD 4 AL bob@tandril.test bob@tandril.test";
    QTest::newRow("blocked by the server's confirmation, added")
        << QStringList{"< ADD 0 BL 8 bob@tandril.test Bob", "add"} << true
        << "REM 1 BL bob@tandril.test|"
           "ADD 2 FL bob@tandril.test bob@tandril.test|ADD 3 AL bob@tandril.test bob@tandril.test";
    QTest::newRow("blocked, unblocked, deleted without their list, re-added")
        << QStringList{"item 3", "block", "unblock", "delete", "add"} << true
        << "REM 1 AL bob@tandril.test|ADD 2 BL bob@tandril.test Bob|REM 3 BL bob@tandril.test|"
           "ADD 4 AL bob@tandril.test Bob|REM 5 FL bob@tandril.test|REM 6 AL bob@tandril.test|"
           "ADD 7 FL bob@tandril.test bob@tandril.test|ADD 8 AL bob@tandril.test bob@tandril.test";
}

void tst_NotificationSession::blockListBeforeAllow()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, addBack);
    QFETCH(QString, sent);
    QVERIFY(connectSession());
    m_prompts->addBack = addBack;
    const std::string bob = "bob@tandril.test";
    for (const QString& step : steps) {
        if (step.startsWith("< "))
            m_session->ProcessLine(step.mid(2).toStdString());
        else if (step.startsWith("item "))
            m_session->AddContactItem(bob, "Bob", step.mid(5).toInt());
        else if (step == "delete")
            m_session->DeleteContact(bob);
        else if (step == "block")
            m_session->BlockContact(bob);
        else if (step == "unblock")
            m_session->UnblockContact(bob);
        else if (step == "add")
            m_session->AddContact(bob);
    }
    // The last line as it goes on the wire.
    const QByteArray tail =
        renumbered(sent.mid(sent.lastIndexOf('|') + 1).toLatin1(), -m_peer->idBase) + "\r\n";
    QCOMPARE(QString::fromLatin1(m_peer->takeLines(tail)), sent);
}

// Someone who has the user in their list is deleted and added again: the server sends no new
// "ADD ... RL" for a membership that did not change, so the session's own memory of the reverse
// list (list lines, "ADD"/"REM" of RL, rows or not) gives the new item its bit back, and the
// "ILN" that follows the "ADD" shows at once. Steps as in blockListBeforeAllow.
void tst_NotificationSession::reAddedContactKeepsReverseList_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("pictured");
    QTest::addColumn<int>("note");
    const int inTheirList = int(Contact::Note::NotBlocked);
    const int notInTheirList = int(Contact::Note::NotInTheirList);
    QTest::newRow("in their list by the list lines")
        << QStringList{"< LST bob@tandril.test Bob 11 0", "delete", "add"} << 11 << true
        << inTheirList;
    QTest::newRow("added the user after the list")
        << QStringList{"< LST bob@tandril.test Bob 3 0", "< ADD 0 RL 8 bob@tandril.test Bob",
                       "delete", "add"}
        << 11 << true << inTheirList;
    QTest::newRow("asked about, answered no, then added")
        << QStringList{"< ADD 0 RL 8 bob@tandril.test Bob", "add"} << 11 << true << inTheirList;
    QTest::newRow("removed the user before the deletion")
        << QStringList{"< LST bob@tandril.test Bob 11 0", "< REM 0 RL 8 bob@tandril.test", "delete",
                       "add"}
        << 3 << false << notInTheirList;
    QTest::newRow("removed the user while not in the list")
        << QStringList{"< LST bob@tandril.test Bob 11 0", "delete", "< REM 0 RL 9 bob@tandril.test",
                       "add"}
        << 3 << false << notInTheirList;
    QTest::newRow("never in their list")
        << QStringList{"< LST bob@tandril.test Bob 3 0", "delete", "add"} << 3 << false
        << notInTheirList;
}

void tst_NotificationSession::reAddedContactKeepsReverseList()
{
    QFETCH(QStringList, steps);
    QFETCH(int, bits);
    QFETCH(bool, pictured);
    QFETCH(int, note);
    QVERIFY(connectSession());
    m_prompts->addBack = false;
    const std::string bob = "bob@tandril.test";
    for (const QString& step : steps) {
        if (step.startsWith("< "))
            m_session->ProcessLine(step.mid(2).toStdString());
        else if (step == "delete")
            m_session->DeleteContact(bob);
        else if (step == "add")
            m_session->AddContact(bob);
    }
    QVERIFY(!m_session->Contacts().Find(bob));
    // The server confirms the addition, then tells the presence with that command's id.
    m_session->ProcessLine("ADD 20 FL 12 bob@tandril.test bob@tandril.test 0");
    m_session->ProcessLine("ILN 20 NLN bob@tandril.test Bob 0");
    const Contact* contact = m_session->Contacts().Find(bob);
    QVERIFY(contact);
    QCOMPARE(contact->lists, bits);
    QVERIFY(contact->presence == Presence::Online);
    QCOMPARE(contact->presencePictured, pictured);
    QCOMPARE(int(contact->note), note);
}

// The status goes out with the client id (0: no capabilities), after the list and at each pick;
// the server's confirmation is taken with or without an id after the code.
void tst_NotificationSession::statusCarriesClientId_data()
{
    QTest::addColumn<QByteArray>("idEchoed"); // what the confirmation has after the code
    QTest::newRow("echoed") << QByteArray(" 0");
    QTest::newRow("none") << QByteArray();
    QTest::newRow("another") << QByteArray(" 268435492");
}

void tst_NotificationSession::statusCarriesClientId()
{
    QFETCH(QByteArray, idEchoed);
    QSignalSpy confirmed(m_session.get(), &NotificationSession::statusConfirmed);
    m_session->SignIn("me@tandril.test", "secret");
    QVERIFY(m_peer->waitForClient());
    m_peer->send("SYN 1 12 0 0\r\n");
    QCOMPARE(m_peer->takeLines("HDN 0\r\n"), QByteArray("VER 1 MSNP8 CVR0|CHG 2 HDN 0"));
    m_peer->send("CHG 2 HDN" + idEchoed + "\r\n");
    QVERIFY(confirmed.wait());
    QCOMPARE(confirmed.takeFirst().at(0).toInt(), 7);
    QVERIFY(m_session->SignedIn());

    m_session->SetStatus(1);
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("CHG 3 BSY 0"));
    m_peer->send("CHG 3 BSY" + idEchoed + "\r\n");
    QVERIFY(confirmed.wait());
    QCOMPARE(confirmed.takeFirst().at(0).toInt(), 1);
    // The confirmation answered the command: a late refusal with its id is not said.
    m_peer->send("800 3\r\nCHG 0 BSY" + idEchoed + "\r\n");
    QVERIFY(confirmed.wait());
    QVERIFY(m_prompts->asked.isEmpty());
}

// With tracing on, every line in and out is written with its connection, but never a ticket.
void tst_NotificationSession::traceHidesTicket()
{
    const TraceCapture capture;
    const QStringList& trace = capture.lines();

    QVERIFY(connectSession());
    m_session->SendCommand("USR", "TWN S t=TICKETxyz&p=PROFILEabc", true);
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("USR 1 TWN S t=TICKETxyz&p=PROFILEabc"));
    m_peer->send("CHG 0 NLN 0\r\n");
    QTRY_VERIFY(trace.contains(QStringLiteral("ClientSocket1 << CHG 0 NLN 0")));
    // The profile's "MSPAuth:" line carries part of the ticket.
    m_peer->send(
        mailMessage("MIME-Version: 1.0\r\nMSPAuth: TICKETpart$$\r\nClientPort: 1\r\n\r\n"));
    QTRY_VERIFY(trace.contains(QStringLiteral("ClientSocket1 << ClientPort: 1")));
    QVERIFY(trace.contains(QStringLiteral("ClientSocket1 << MSPAuth: ***")));
    QVERIFY2(trace.contains(QStringLiteral("ClientSocket1 >> VER 1 MSNP8 CVR0")),
             qPrintable(trace.join('\n')));
    QVERIFY(trace.contains(
        QStringLiteral("ClientSocket1 >> USR %1 TWN S ***").arg(m_peer->idBase + 1)));
    const QString all = trace.join('\n');
    QVERIFY(!all.contains(QStringLiteral("TICKET")) && !all.contains(QStringLiteral("PROFILE")));
    QVERIFY(!all.contains(QStringLiteral("secret")));
}

// The server goes away, or refuses, at each step of the sign-in: one clear report each time, and
// the session is back to idle. The dispatch connection counts as much as the notification one.
void tst_NotificationSession::signInStepEnds_data()
{
    QTest::addColumn<QByteArray>("replies");  // what the server answers before it ends
    QTest::addColumn<QByteArray>("lastSent"); // the last command the client has sent then
    QTest::addColumn<QByteArray>("ending");   // empty: the connection closes
    QTest::addColumn<QString>("report");

    const QByteArray ver = "VER 1 MSNP8 CVR0\r\n";
    const QByteArray cvr = "CVR 2 1.0.0000 1.0.0000 1.0.0000 x y\r\n";
    const QByteArray usr = "USR 3 OK me@tandril.test Me 1 0\r\n";
    const QByteArray syn = "SYN 4 12 1 0\r\n";
    const QByteArray lst = "LST bob@tandril.test Bob 11 0\r\n";
    const QString lost = "failure Connexion perdue";
    QTest::newRow("connect") << QByteArray() << QByteArray("VER 1 MSNP8 CVR0\r\n") << QByteArray()
                             << lost;
    QTest::newRow("VER") << ver << QByteArray("me@tandril.test\r\n") << QByteArray() << lost;
    QTest::newRow("CVR") << ver + cvr << QByteArray("USR 3 TWN I me@tandril.test\r\n")
                         << QByteArray() << lost;
    QTest::newRow("USR") << ver + cvr + usr << QByteArray("SYN 4 0\r\n") << QByteArray() << lost;
    QTest::newRow("SYN") << ver + cvr + usr + syn.left(9) << QByteArray("SYN 4 0\r\n")
                         << QByteArray() << lost;
    QTest::newRow("CHG") << ver + cvr + usr + syn + lst << QByteArray("CHG 5 HDN 0\r\n")
                         << QByteArray() << lost;
    QTest::newRow("USR refused") << ver + cvr << QByteArray("USR 3 TWN I me@tandril.test\r\n")
                                 << QByteArray("601 3\r\n")
                                 << QString::fromUtf8("failure Connexion impossible : serveur "
                                                      "indisponible (erreur 601).");
    QTest::newRow("SYN refused") << ver + cvr + usr << QByteArray("SYN 4 0\r\n")
                                 << QByteArray("500 4\r\n")
                                 << QString::fromUtf8("failure Connexion impossible : erreur du "
                                                      "serveur (erreur 500).");
    QTest::newRow("CHG refused") << ver + cvr + usr + syn + lst << QByteArray("CHG 5 HDN 0\r\n")
                                 << QByteArray("913 5\r\n")
                                 << QString::fromUtf8(
                                        "failure Connexion impossible : interdit en mode "
                                        "Invisible ou hors ligne (erreur 913).");
    QTest::newRow("OUT") << ver + cvr << QByteArray("USR 3 TWN I me@tandril.test\r\n")
                         << QByteArray("OUT SSD\r\n")
                         << QString::fromUtf8("failure Connexion terminée par le serveur");
}

void tst_NotificationSession::signInStepEnds()
{
    QFETCH(QByteArray, replies);
    QFETCH(QByteArray, lastSent);
    QFETCH(QByteArray, ending);
    QFETCH(QString, report);
    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    m_session->SignIn("me@tandril.test", "secret");
    QVERIFY(m_peer->waitForClient());
    m_peer->send(replies);
    QTRY_VERIFY(m_peer->received().endsWith(lastSent));
    if (ending.isEmpty())
        m_peer->client()->close();
    else
        m_peer->send(ending + "FLN bob@tandril.test\r\n");
    QVERIFY(failed.wait());
    QCOMPARE(m_prompts->asked, QStringList{report});
    QCOMPARE(m_session->CurrentPhase(), NotificationSession::Phase::Idle);
    QVERIFY(!m_session->Connected());
    QCOMPARE(m_session->Contacts().Count(), 0);
}

// A refusal of the user's own command is said once, naming what failed; the refusal of the
// second command of a pair (the allow list after the forward list) adds nothing.
void tst_NotificationSession::commandErrors_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("refusal");
    QTest::addColumn<QString>("report"); // empty: nothing is said

    QTest::newRow("add unknown") << "add" << QByteArray("205 1\r\n205 2\r\n")
                                 << "Impossible d'ajouter nobody@tandril.test : adresse inconnue "
                                    "(erreur 205).";
    QTest::newRow("add present") << "add" << QByteArray("215 1\r\n")
                                 << QString::fromUtf8("Impossible d'ajouter nobody@tandril.test : "
                                                      "déjà dans la liste (erreur 215).");
    QTest::newRow("add, allow refused") << "add" << QByteArray("219 2\r\n") << QString();
    QTest::newRow("delete") << "delete" << QByteArray("216 1\r\n")
                            << "Impossible de supprimer bob@tandril.test : absent de la liste "
                               "(erreur 216).";
    QTest::newRow("block") << "block" << QByteArray("219 2\r\n")
                           << QString::fromUtf8("Impossible de bloquer bob@tandril.test : déjà "
                                                "dans la liste opposée (autorisés ou bloqués) "
                                                "(erreur 219).");
    QTest::newRow("name") << "name" << QByteArray("209 1\r\n")
                          << QString::fromUtf8(
                                 "Impossible de changer de pseudo : pseudo refusé (erreur 209).");
    QTest::newRow("status busy") << "status" << QByteArray("800 1\r\n")
                                 << QString::fromUtf8("Impossible de changer d'état : changements "
                                                      "trop rapides (erreur 800).");
    QTest::newRow("status, other code")
        << "status" << QByteArray("714 1\r\n")
        << QString::fromUtf8("Impossible de changer d'état : erreur du serveur (erreur 714).");
    QTest::newRow("unknown id") << "name" << QByteArray("500 7\r\n") << QString();
}

void tst_NotificationSession::commandErrors()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, refusal);
    QFETCH(QString, report);
    QVERIFY(connectSession());
    m_session->AddContactItem("bob@tandril.test", "Bob", protocol::FL | protocol::AL);
    const std::string bob = "bob@tandril.test";
    if (action == "add")
        m_session->AddContact("nobody@tandril.test");
    else if (action == "delete")
        m_session->DeleteContact(bob);
    else if (action == "block")
        m_session->BlockContact(bob);
    else if (action == "name")
        m_session->ChangeDisplayName("Moi");
    else
        m_session->SetStatus(2);
    m_prompts->asked.removeAll("delete bob@tandril.test");
    // A line after the refusals shows they have all been read.
    QSignalSpy confirmed(m_session.get(), &NotificationSession::statusConfirmed);
    m_peer->send(onWire(refusal, m_peer->idBase) + "CHG 0 NLN 0\r\n");
    QVERIFY(confirmed.wait());
    QCOMPARE(m_prompts->asked, report.isEmpty() ? QStringList() : QStringList{"error " + report});
    QVERIFY(m_session->SignedIn());
}

// A refused switchboard goes to the chat side with its code, and is not a box of its own.
void tst_NotificationSession::switchboardRefusal()
{
    QVERIFY(connectSession());
    QSignalSpy refused(m_session.get(), &NotificationSession::switchboardRefused);
    m_session->RequestSwitchboard();
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("XFR 1 SB"));
    m_peer->send(onWire("913 1", m_peer->idBase));
    QVERIFY(refused.wait());
    QCOMPARE(refused[0][0].toLongLong(), 1 + m_peer->idBase);
    QCOMPARE(refused[0][1].value<std::string>(), std::string("913"));
    QVERIFY(m_prompts->asked.isEmpty());
}

// A server that stops answering ends the wait after the session's limit, here made short.
void tst_NotificationSession::silentServer_data()
{
    QTest::addColumn<bool>("signedIn"); // false: silent from the connect on; true: no CHG answer
    QTest::addColumn<QStringList>("asked");
    // A sign-in the user started says why it failed; a signed-in session signs in again.
    QTest::newRow("sign-in") << false
                             << QStringList{QString::fromUtf8("failure Le serveur ne répond pas.")};
    QTest::newRow("status change") << true << QStringList{"lost"};
}

void tst_NotificationSession::silentServer()
{
    QFETCH(bool, signedIn);
    QFETCH(QStringList, asked);
    SessionSettings settings = settingsFor(m_peer->port());
    settings.replyTimeout = std::chrono::milliseconds(100);
    makeSession(settings);
    if (signedIn) {
        QVERIFY(connectSession());
        m_session->SetStatus(2);
    } else {
        m_session->SignIn("me@tandril.test", "secret");
        QVERIFY(m_peer->waitForClient());
    }
    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    QVERIFY(failed.wait());
    QCOMPARE(m_prompts->asked, asked);
    QCOMPARE(m_session->CurrentPhase(), NotificationSession::Phase::Idle);
}

// "OUT OTH" and then the connection closing are one event: one report. Signing in again starts
// from the dispatch server with ids from 1.
void tst_NotificationSession::oneEndOneReportThenSignInAgain()
{
    QVERIFY(connectSession());
    m_session->AddContactItem("bob@tandril.test", "Bob", protocol::FL | protocol::AL);
    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    m_peer->send("OUT OTH\r\n");
    m_peer->closeClient();
    QVERIFY(failed.wait());

    m_peer->idBase = 0;
    m_session->SignIn("me@tandril.test", "secret");
    QVERIFY(m_peer->waitForClient());
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("VER 1 MSNP8 CVR0"));
    QCOMPARE(m_prompts->asked,
             QStringList{QString::fromUtf8("failure Connexion terminée par le serveur")});
    QCOMPARE(failed.size(), 1);
    QCOMPARE(m_session->CurrentPhase(), NotificationSession::Phase::SigningIn);
    QCOMPARE(m_session->Contacts().Count(), 0);
}

void tst_NotificationSession::answerAfterSessionEnded_data()
{
    QTest::addColumn<bool>("deleting");    // the question: delete a contact, or a reverse-add
    QTest::addColumn<bool>("signInAgain"); // the session ends by a new sign-in, or by the server
    QTest::newRow("reverse-add, server ends") << false << false;
    QTest::newRow("reverse-add, new sign-in") << false << true;
    QTest::newRow("delete, server ends") << true << false;
    QTest::newRow("delete, new sign-in") << true << true;
}

// A question still open when its session ends gets its answer later: the answer is dropped,
// whatever it is, and the question no longer counts as open.
void tst_NotificationSession::answerAfterSessionEnded()
{
    QFETCH(bool, deleting);
    QFETCH(bool, signInAgain);
    QVERIFY(connectSession());
    m_prompts->hold = true;
    const std::string email = deleting ? "bob@tandril.test" : "new@tandril.test";
    if (deleting) {
        m_session->AddContactItem(email, "Bob", protocol::FL | protocol::AL | protocol::RL);
        m_session->DeleteContact(email);
    } else {
        m_peer->send("ADD 0 RL 9 new@tandril.test New\r\n");
    }
    QTRY_COMPARE(m_prompts->asked.size(), 1);
    QCOMPARE(m_session->OpenPrompts(), 1);

    if (signInAgain) {
        // The new sign-in's connection replaces the old one at the scripted server.
        m_peer->idBase = 0;
        m_session->SignIn("me@tandril.test", "secret");
        QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("VER 1 MSNP8 CVR0"));
    } else {
        m_peer->send("OUT OTH\r\n");
        QTRY_COMPARE(m_prompts->asked.size(), 2);
        m_session->FailureAcknowledged();
    }
    if (deleting)
        m_session->AnswerDelete(email, true);
    else
        m_session->AnswerReverseAdd(email, true);
    QCOMPARE(m_session->OpenPrompts(), 0);
    if (!deleting) // not added back
        QVERIFY(!m_session->Contacts().Find(email));
    if (signInAgain) {
        // Nothing went to the new server before this marker.
        m_session->SendCommand("PNG", "", true);
        QCOMPARE(m_peer->takeLines("PNG 2\r\n"), QByteArray("PNG 2"));
    }
}

// A full list takes no new address; the list lines are still counted and answered, and the user
// hears once, after the last line, how many were left out.
void tst_NotificationSession::contactListCap()
{
    SessionSettings settings = settingsFor(m_peer->port());
    settings.maxContacts = 2;
    makeSession(settings);
    QVERIFY(connectSession());
    m_peer->send("SYN 5 12 5 0\r\n"
                 "LST a@tandril.test A 3 0\r\n"
                 "LST b@tandril.test B 3 0\r\n"
                 "LST a@tandril.test A 3 0\r\n"
                 "LST c@tandril.test C 1 0\r\n"
                 "LST d@tandril.test D 3 0\r\n");
    // The line left out still gets its allow-list answer.
    QCOMPARE(m_peer->takeLines("HDN 0\r\n"), QByteArray("ADD 1 AL c@tandril.test C|CHG 2 HDN 0"));
    const QStringList told{QString::fromUtf8(
        "notice La liste de contacts est limitée à 2 adresses : 2 contact(s) non affiché(s).")};
    QTRY_COMPARE(m_prompts->asked, told);
    QCOMPARE(m_session->PendingLists(), 0);
    QCOMPARE(m_session->Contacts().Count(), 2);
    QVERIFY(!m_session->Contacts().Find("c@tandril.test"));

    // Once is enough: a later addition left out is not told again.
    m_peer->send("ADD 9 FL e@tandril.test E 0\r\nCHG 10 NLN 0\r\n");
    QSignalSpy confirmed(m_session.get(), &NotificationSession::statusConfirmed);
    QVERIFY(confirmed.wait());
    QCOMPARE(m_session->Contacts().Count(), 2);
    QCOMPARE(m_prompts->asked, told);
}
// Two redirections take ClientSocket1 to the second notification server; once that session has
// ended, signing in again starts at the dispatch server, not there.
void tst_NotificationSession::signInAgainStartsAtDispatch()
{
    ScriptedServer first, second;
    const auto to = [](const ScriptedServer& server) {
        return "127.0.0.1:" + QByteArray::number(server.port()) + " 0 127.0.0.1:1863\r\n";
    };
    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    m_session->SignIn("me@tandril.test", "secret");
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("VER 1 MSNP8 CVR0"));
    m_peer->send("XFR 1 NS " + to(first));
    QCOMPARE(first.takeLines("\r\n"), QByteArray("VER 2 MSNP8 CVR0"));
    first.send("XFR 2 NS " + to(second));
    QCOMPARE(second.takeLines("\r\n"), QByteArray("VER 3 MSNP8 CVR0"));
    second.closeClient();
    QVERIFY(failed.wait());

    m_session->SignIn("me@tandril.test", "secret");
    QCOMPARE(m_peer->takeLines("\r\n"), QByteArray("VER 1 MSNP8 CVR0"));
    QVERIFY(second.received().isEmpty());
}

// A server that redirects every connection to itself: the sign-in follows a bounded number of
// redirections, both sockets together, then stops with a message.
void tst_NotificationSession::redirectionCap()
{
    QTcpServer loop;
    QVERIFY(loop.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&loop, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* client = loop.nextPendingConnection()) {
            ++connections;
            client->write("XFR 1 NS 127.0.0.1:" + QByteArray::number(loop.serverPort()) +
                          " 0 127.0.0.1:1863\r\n");
        }
    });
    SessionSettings settings = settingsFor(loop.serverPort());
    settings.maxRedirections = 3;
    makeSession(settings);
    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    m_session->SignIn("me@tandril.test", "secret");
    QVERIFY(failed.wait());
    QCOMPARE(m_prompts->asked,
             QStringList{"failure Trop de redirections du serveur de notification"});
    QCOMPARE(connections, 4);
    QVERIFY(!m_session->Connected());

    // A new sign-in counts from zero again.
    m_prompts->asked.clear();
    m_session->SignIn("me@tandril.test", "secret");
    QVERIFY(failed.wait());
    QCOMPARE(connections, 8);
}

// Lines arriving together are handled a slice at a time, the event loop turning between slices,
// in the order they came.
void tst_NotificationSession::readerSlices()
{
    SessionSettings settings = settingsFor(m_peer->port());
    settings.sliceLines = 2;
    settings.sliceTime = std::chrono::milliseconds(60000);
    makeSession(settings);
    QVERIFY(connectSession());
    QStringList seen;
    QObject::connect(m_session.get(), &NotificationSession::statusConfirmed, [&](int index) {
        if (seen.isEmpty())
            QMetaObject::invokeMethod(
                m_session.get(), [&] { seen << "turn"; }, Qt::QueuedConnection);
        seen << QString::number(index);
    });
    m_peer->send("CHG 1 NLN 0\r\nCHG 2 BSY 0\r\nCHG 3 IDL 0\r\nCHG 4 BRB 0\r\n"
                 "CHG 5 AWY 0\r\nCHG 6 PHN 0\r\n");
    QTRY_COMPARE(seen.size(), 7);
    QCOMPARE(seen.filter(QRegularExpression("^\\d$")), (QStringList{"0", "1", "2", "3", "4", "5"}));
    // Handled all at once, the turn would come last.
    QVERIFY2(seen.indexOf("turn") <= 2, qPrintable(seen.join(' ')));
}

// A notification server that sends challenges and never reads: the answers pile up to the
// socket's output cap, and the session ends as a lost connection.
void tst_NotificationSession::unreadOutputEndsSession()
{
    QVERIFY(connectSession());
    ScriptedServer next;
    m_peer->send("XFR 1 NS 127.0.0.1:" + QByteArray::number(next.port()) + " 0 127.0.0.1:1863\r\n");
    QVERIFY(next.waitForClient());
    next.stopReading();
    // The connection to the notification server, its output bounds made small.
    TClientSocket* socket = nullptr;
    QTRY_VERIFY(socket = [&]() -> TClientSocket* {
        for (TClientSocket* candidate : socketsOf(*m_session))
            if (candidate->Active())
                return candidate;
        return nullptr;
    }());
    socket->setMaxPendingOutput(4096);
    socket->qtSocket()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4096);

    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    QByteArray challenges;
    for (int i = 0; i < 20000; ++i)
        challenges += "CHL 0 15570131571988941333\r\n";
    next.send(challenges);
    QVERIFY(failed.wait(10000));
    QCOMPARE(m_prompts->asked, QStringList{"lost"});
    QVERIFY(!socket->Active());
}

// A notification server that stops taking what it is sent, long before the output cap: once
// the peer acknowledges none of it for the stall limit, the session ends as a lost connection.
void tst_NotificationSession::stalledServerEndsSession()
{
    SessionSettings settings = settingsFor(m_peer->port());
    settings.stallLimit = std::chrono::milliseconds(300);
    makeSession(settings);
    QVERIFY(connectSession());
    m_peer->stopReading();

    // Some 300 KB of answers: beyond what the peer's buffers take, within the output cap.
    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    QByteArray challenges;
    for (int i = 0; i < 5000; ++i)
        challenges += "CHL 0 15570131571988941333\r\n";
    m_peer->send(challenges);
    QVERIFY(failed.wait(10000));
    QCOMPARE(m_prompts->asked, QStringList{"lost"});
    QVERIFY(!m_session->Connected());
    QVERIFY(std::ranges::any_of(socketsOf(*m_session),
                                [](const TClientSocket* socket) { return socket->Stalled(); }));
}

// After the silence a bare "PNG" goes out; whatever comes back, its "QNG" with or without a
// number or any other line, keeps the session, and the silence is counted again.
void tst_NotificationSession::keepAlive_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("QNG") << QByteArray("QNG\r\n");
    QTest::newRow("QNG with seconds") << QByteArray("QNG 50\r\n");
    QTest::newRow("another line") << QByteArray("FLN bob@tandril.test\r\n");
}

void tst_NotificationSession::keepAlive()
{
    QFETCH(QByteArray, answer);
    SessionSettings settings = settingsFor(m_peer->port());
    settings.keepAliveIdle = std::chrono::milliseconds(100);
    settings.keepAliveReply = std::chrono::milliseconds(3000);
    makeSession(settings);
    QVERIFY(connectSession());
    QCOMPARE(m_peer->takeLines("PNG\r\n"), QByteArray("PNG"));
    m_peer->send(answer);
    QCOMPARE(m_peer->takeLines("PNG\r\n"), QByteArray("PNG"));
    QVERIFY(m_session->SignedIn());
    QVERIFY(m_prompts->asked.isEmpty());
}

// Nothing at all after "PNG": the connection is lost, and signed in again without a box.
void tst_NotificationSession::keepAliveUnanswered()
{
    SessionSettings settings = settingsFor(m_peer->port());
    settings.keepAliveIdle = std::chrono::milliseconds(50);
    settings.keepAliveReply = std::chrono::milliseconds(100);
    makeSession(settings);
    QVERIFY(connectSession());
    QSignalSpy lost(m_session.get(), &NotificationSession::connectionLost);
    QVERIFY(lost.wait());
    QCOMPARE(lost.at(0).at(0).value<SessionEnd>(), SessionEnd::KeepAliveLost);
    QVERIFY(m_peer->received().startsWith("PNG\r\n"));
    QCOMPARE(m_prompts->asked, QStringList{"lost"});
    QCOMPARE(m_session->CurrentPhase(), NotificationSession::Phase::Idle);
    QVERIFY(!m_session->Connected());
}

// Each way a session ends, once signed in, while a sign-in the user started runs, and while one
// after a lost connection runs: a lost connection ends quietly ("lost", and it is signed in
// again), anything else with the box it always had.
void tst_NotificationSession::sessionEnds_data()
{
    QTest::addColumn<int>("stage"); // 0 signed in, 1 signing in, 2 signing in again
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QStringList>("asked");
    const QString signedOff = QString::fromUtf8("failure Connexion terminée par le serveur");
    const QStringList lost{"lost"};
    QTest::newRow("closed without OUT") << 0 << QByteArray() << true << lost;
    QTest::newRow("OUT SSD") << 0 << QByteArray("OUT SSD\r\n") << true << lost;
    QTest::newRow("OUT OTH") << 0 << QByteArray("OUT OTH\r\n") << true << QStringList{signedOff};
    QTest::newRow("OUT") << 0 << QByteArray("OUT\r\n") << true << QStringList{signedOff};
    QTest::newRow("bad payload length") << 0 << QByteArray("MSG Hotmail Hotmail x\r\n") << false
                                        << QStringList{"failure Connexion perdue"};
    QTest::newRow("closed while signing in")
        << 1 << QByteArray() << true << QStringList{"failure Connexion perdue"};
    QTest::newRow("closed while signing in again") << 2 << QByteArray() << true << lost;
    QTest::newRow("911 while signing in again")
        << 2 << QByteArray("911 1\r\n") << false
        << QStringList{"failure Nom d'utilisateur ou mot de passe incorrect"};
    QTest::newRow("OUT OTH while signing in again")
        << 2 << QByteArray("OUT OTH\r\n") << true << QStringList{signedOff};
}

void tst_NotificationSession::sessionEnds()
{
    QFETCH(int, stage);
    QFETCH(QByteArray, sent);
    QFETCH(bool, close);
    QFETCH(QStringList, asked);
    m_session->AddContactItem("bob@tandril.test", "Bob", protocol::FL | protocol::AL);
    if (stage == 0) {
        QVERIFY(connectSession());
    } else {
        if (stage == 1)
            m_session->SignIn("me@tandril.test", "secret");
        else
            m_session->SignInAgain("me@tandril.test", "secret", 1);
        QVERIFY(m_peer->waitForClient());
        QCOMPARE(m_peer->takeLines("VER 1 MSNP8 CVR0\r\n"), QByteArray("VER 1 MSNP8 CVR0"));
    }
    QSignalSpy failed(m_session.get(), &NotificationSession::sessionFailed);
    m_peer->send(sent);
    if (close)
        m_peer->closeClient();
    QVERIFY(failed.wait());
    QCOMPARE(m_prompts->asked, asked);
    QCOMPARE(m_session->Contacts().Count(), 0);
    QCOMPARE(m_session->CurrentPhase(), NotificationSession::Phase::Idle);
}

QTEST_GUILESS_MAIN(tst_NotificationSession)
#include "tst_NotificationSession.moc"
