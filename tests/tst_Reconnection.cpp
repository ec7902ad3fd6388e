// SPDX-License-Identifier: GPL-2.0-or-later
// Signing in again by itself: which end of a session calls for it, the waits between attempts,
// and the real main window against a scripted notification server on loopback, with short
// limits: the panel and the countdown while it waits, the status set again, the user's edit or
// a refusal ending the attempts.
#include "LoopbackSettings.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "USw.h"
#include "platform/TListView.h"
#include "session/Reconnection.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SessionEnd)

class tst_Reconnection : public QObject
{
    Q_OBJECT
private slots:
    void signsInAgainAfter_data();
    void signsInAgainAfter();
    void endOfSignOff_data();
    void endOfSignOff();
    void reconnectDelay_data();
    void reconnectDelay();
    void countdownEachSecond();

    void init();
    void cleanup();
    void sessionEnds_data();
    void sessionEnds();
    void backoffUntilTheUserEdits();
    void pressedMeanwhileAndChatsStay();
    void refusalEndsAttempts();

private:
    // A window whose session signs in on m_server, each attempt waiting as delays say.
    void makeForm(std::vector<std::chrono::milliseconds> delays,
                  std::chrono::milliseconds keepAlive = 60s);
    // Answers one sign-in on m_server: synchronised with the lists given, the first status
    // confirmed as asked. Returns what the client sent, "|" between lines.
    QByteArray answerSignIn(const QByteArray& lists = "SYN 1 12 0 0\r\n");
    // The user signs in (as Invisible) and picks "Occupé", which the server confirms.
    bool signInBusy(const QByteArray& lists = "SYN 1 12 0 0\r\n");
    // The form as it is once the session has ended (captured as sessionFailed is handled).
    struct Panel
    {
        bool shown = false;
        bool enabled = false;
        QString user, password, emptyText;
    };
    Panel m_atEnd;

    std::unique_ptr<BoxRecorder> m_boxes;
    std::unique_ptr<ScriptedServer> m_server;
    std::unique_ptr<TForm1> m_form;
};

// ---------------------------------------------------------------------------------------------
// The decisions
// ---------------------------------------------------------------------------------------------

void tst_Reconnection::signsInAgainAfter_data()
{
    QTest::addColumn<SessionEnd>("end");
    QTest::addColumn<bool>("wasSignedIn");
    QTest::addColumn<bool>("retrying");
    QTest::addColumn<bool>("again");
    using E = SessionEnd;
    QTest::newRow("signed in: network error") << E::ConnectionError << true << false << true;
    QTest::newRow("signed in: closed or stalled") << E::ConnectionLost << true << false << true;
    QTest::newRow("signed in: no reply") << E::NoReply << true << false << true;
    QTest::newRow("signed in: keep-alive") << E::KeepAliveLost << true << false << true;
    QTest::newRow("signed in: OUT SSD") << E::ServerShutdown << true << false << true;
    QTest::newRow("signed in: OUT OTH") << E::SignedInElsewhere << true << false << false;
    QTest::newRow("signed in: other OUT") << E::ServerSignOff << true << false << false;
    QTest::newRow("signed in: failure") << E::Failure << true << false << false;
    QTest::newRow("user's sign-in: network error") << E::ConnectionError << false << false << false;
    QTest::newRow("user's sign-in: closed") << E::ConnectionLost << false << false << false;
    QTest::newRow("user's sign-in: refused") << E::Refused << false << false << false;
    QTest::newRow("again: network error") << E::ConnectionError << false << true << true;
    QTest::newRow("again: login unreachable") << E::LoginUnreachable << false << true << true;
    QTest::newRow("again: no reply") << E::NoReply << false << true << true;
    QTest::newRow("again: refused") << E::Refused << false << true << false;
    QTest::newRow("again: OUT OTH") << E::SignedInElsewhere << false << true << false;
    QTest::newRow("again: failure") << E::Failure << false << true << false;
}

void tst_Reconnection::signsInAgainAfter()
{
    QFETCH(SessionEnd, end);
    QFETCH(bool, wasSignedIn);
    QFETCH(bool, retrying);
    QFETCH(bool, again);
    QCOMPARE(rules::signsInAgainAfter(end, wasSignedIn, retrying), again);
}

void tst_Reconnection::endOfSignOff_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<SessionEnd>("end");
    QTest::newRow("bare") << QByteArray("OUT") << SessionEnd::ServerSignOff;
    QTest::newRow("other sign-in") << QByteArray("OUT OTH") << SessionEnd::SignedInElsewhere;
    QTest::newRow("shutdown") << QByteArray("OUT SSD") << SessionEnd::ServerShutdown;
    QTest::newRow("shutdown, trailing space")
        << QByteArray("OUT SSD ") << SessionEnd::ServerShutdown;
    QTest::newRow("unknown reason") << QByteArray("OUT MIG") << SessionEnd::ServerSignOff;
    QTest::newRow("longer word") << QByteArray("OUT OTHER") << SessionEnd::ServerSignOff;
    QTest::newRow("lower case") << QByteArray("OUT ssd") << SessionEnd::ServerSignOff;
}

void tst_Reconnection::endOfSignOff()
{
    QFETCH(QByteArray, line);
    QFETCH(SessionEnd, end);
    QCOMPARE(rules::endOfSignOff(line.toStdString()), end);
}

void tst_Reconnection::reconnectDelay_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<double>("random");
    QTest::addColumn<double>("spread");
    QTest::addColumn<int>("ms");
    // The build's schedule: 2, 4, 8, 16, 32, 60 s, then 60 s again.
    const int base[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (int attempt = 0; attempt < 8; ++attempt)
        QTest::addRow("attempt %d, no spread", attempt) << attempt << 0.9 << 0.0 << base[attempt];
    QTest::newRow("middle of the spread") << 0 << 0.5 << 0.2 << 2000;
    QTest::newRow("shortest") << 0 << 0.0 << 0.2 << 1600;
    QTest::newRow("longest") << 0 << 1.0 << 0.2 << 2400;
    QTest::newRow("a quarter in") << 2 << 0.25 << 0.2 << 7200;
    QTest::newRow("past the end, spread") << 40 << 0.75 << 0.2 << 66000;
    QTest::newRow("negative attempt") << -3 << 0.5 << 0.2 << 2000;
    QTest::newRow("random out of range") << 1 << 7.0 << 0.2 << 4800;
}

void tst_Reconnection::reconnectDelay()
{
    QFETCH(int, attempt);
    QFETCH(double, random);
    QFETCH(double, spread);
    QFETCH(int, ms);
    const SessionSettings defaults;
    QCOMPARE(rules::reconnectDelay(defaults.reconnectDelays, attempt, random, spread).count(), ms);
    QCOMPARE(rules::reconnectDelay({}, attempt, random, spread).count(), 0);
}

// The count goes down a second at a time to the attempt; the button brings it forward, and a
// stop ends the wait without one.
void tst_Reconnection::countdownEachSecond()
{
    Reconnection reconnection({1500ms, 60s}, 0);
    QSignalSpy counted(&reconnection, &Reconnection::countdown);
    QSignalSpy due(&reconnection, &Reconnection::attemptDue);
    reconnection.Lost(3);
    QCOMPARE(counted.size(), 1);
    QCOMPARE(counted.at(0).at(0).toInt(), 2);
    QVERIFY(due.wait());
    QCOMPARE(counted.size(), 3);
    QCOMPARE(counted.at(1).at(0).toInt(), 1);
    QCOMPARE(counted.at(2).at(0).toInt(), 0);

    reconnection.Attempting();
    reconnection.Lost(5);
    QCOMPARE(reconnection.Status(), 3); // the status before the first loss
    QCOMPARE(reconnection.SecondsLeft(), 60);
    reconnection.AttemptNow();
    QCOMPARE(due.size(), 2);
    QVERIFY(!reconnection.Waiting());

    reconnection.Lost(5);
    counted.clear();
    reconnection.Stop();
    QCOMPARE(counted.size(), 1);
    QCOMPARE(counted.at(0).at(0).toInt(), 0);
    QVERIFY(!reconnection.Active() && !reconnection.Waiting());
    reconnection.AttemptNow();
    QCOMPARE(due.size(), 2);
}

// ---------------------------------------------------------------------------------------------
// The window against a scripted server
// ---------------------------------------------------------------------------------------------

void tst_Reconnection::init()
{
    m_boxes = std::make_unique<BoxRecorder>();
    m_server = std::make_unique<ScriptedServer>();
    m_atEnd = {};
}

void tst_Reconnection::cleanup()
{
    m_form.reset();
    m_server.reset();
    m_boxes.reset();
    platform::SetBusyCursor(false);
}

void tst_Reconnection::makeForm(std::vector<std::chrono::milliseconds> delays,
                                std::chrono::milliseconds keepAlive)
{
    SessionSettings settings = loopbackSettings(m_server->port());
    settings.reconnectDelays = std::move(delays);
    settings.reconnectSpread = 0;
    settings.keepAliveIdle = keepAlive;
    settings.keepAliveReply = keepAlive;
    m_form = std::make_unique<TForm1>(settings);
    m_form->UserEdit->setText(QStringLiteral("me@tandril.test"));
    m_form->PassEdit->setText(QStringLiteral("secret"));
    // After the window's own handler: the panel as the user sees it once the session is over.
    connect(&m_form->Session(), &NotificationSession::sessionFailed, this, [this] {
        m_atEnd = {!m_form->LoginPanel->isHidden(),
                   m_form->UserEdit->isEnabled() && m_form->PassEdit->isEnabled() &&
                       m_form->Button1->isEnabled(),
                   m_form->UserEdit->text(), m_form->PassEdit->text(),
                   m_form->ListView1->EmptyText()};
    });
}

QByteArray tst_Reconnection::answerSignIn(const QByteArray& lists)
{
    if (!m_server->waitForReceived("VER 1 MSNP8 CVR0\r\n"))
        return "<no sign-in, got: " + m_server->received() + ">";
    m_server->send(lists);
    const QByteArray lines = m_server->takeLines(" 0\r\n");
    const QList<QByteArray> status = lines.split('|').last().split(' ');
    if (status.value(0) == "CHG")
        m_server->send(status.mid(0, 3).join(' ') + " 0\r\n");
    return lines;
}

bool tst_Reconnection::signInBusy(const QByteArray& lists)
{
    m_form->Button1Click();
    if (answerSignIn(lists) != "VER 1 MSNP8 CVR0|CHG 2 HDN 0")
        return false;
    if (!QTest::qWaitFor([this] { return m_form->LoginPanel->isHidden(); }))
        return false;
    QSignalSpy confirmed(&m_form->Session(), &NotificationSession::statusConfirmed);
    m_form->StatusCombo->setCurrentIndex(1);
    emit m_form->StatusCombo->activated(1);
    if (!m_server->answerWhen("CHG 3 BSY 0\r\n", "CHG 3 BSY 0\r\n") || !confirmed.wait())
        return false;
    m_server->clearReceived();
    return m_form->StatusCombo->currentIndex() == 1;
}

// Each way the signed-in session may end. A lost connection: no box, the panel back as it was
// with the wait counted down in the empty list, then the same sign-in with "Occupé" set again.
// Any other end: its box, as always, and no attempt.
void tst_Reconnection::sessionEnds_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("keepAlive"); // short keep-alive limits
    QTest::addColumn<QString>("box");    // empty: signed in again
    QTest::newRow("closed without OUT") << QByteArray() << true << false << QString();
    QTest::newRow("OUT SSD") << QByteArray("OUT SSD\r\n") << true << false << QString();
    QTest::newRow("keep-alive unanswered") << QByteArray() << false << true << QString();
    QTest::newRow("OUT OTH") << QByteArray("OUT OTH\r\n") << true << false
                             << QString::fromUtf8("Connexion terminée par le serveur");
    QTest::newRow("OUT") << QByteArray("OUT\r\n") << true << false
                         << QString::fromUtf8("Connexion terminée par le serveur");
    QTest::newRow("bad payload length") << QByteArray("MSG Hotmail Hotmail x\r\n") << false << false
                                        << QStringLiteral("Connexion perdue");
}

void tst_Reconnection::sessionEnds()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, close);
    QFETCH(bool, keepAlive);
    QFETCH(QString, box);
    // Long enough to see the countdown; the keep-alive short enough to end a session, and long
    // enough for the signed-in window to be seen before it does.
    makeForm({400ms}, keepAlive ? 300ms : 60s);
    QVERIFY(signInBusy());
    QSignalSpy lost(&m_form->Session(), &NotificationSession::connectionLost);
    QSignalSpy failed(&m_form->Session(), &NotificationSession::sessionFailed);
    m_server->send(sent);
    if (close)
        m_server->closeClient();
    QVERIFY(failed.wait());

    // The panel as it was, enabled, in both cases.
    QVERIFY(m_atEnd.shown && m_atEnd.enabled);
    QCOMPARE(m_atEnd.user, QStringLiteral("me@tandril.test"));
    QCOMPARE(m_atEnd.password, QStringLiteral("secret"));
    QCOMPARE(m_form->ListItems()->Count(), 0);
    if (!box.isEmpty()) {
        QTRY_COMPARE(m_boxes->texts(), QStringList{box});
        QVERIFY(lost.isEmpty());
        QVERIFY(m_atEnd.emptyText.isEmpty());
        QVERIFY(!m_form->Reconnect().Active());
        QCOMPARE(m_form->Reconnect().Attempts(), 0);
        return;
    }
    QCOMPARE(lost.size(), 1);
    QCOMPARE(m_atEnd.emptyText, TForm1::RetryText(1));
    QVERIFY(m_boxes->boxes.empty());

    QCOMPARE(answerSignIn(), QByteArray("VER 1 MSNP8 CVR0|CHG 2 BSY 0"));
    QTRY_VERIFY(m_form->LoginPanel->isHidden());
    QCOMPARE(m_form->StatusCombo->currentIndex(), 1);
    QVERIFY(m_form->StatusCombo->isEnabled());
    QVERIFY(!m_form->Reconnect().Active());
    QVERIFY(m_form->ListView1->EmptyText().isEmpty());
    QVERIFY(m_boxes->boxes.empty());
}

// The server is gone: the attempts fail at once and wait longer each time, in order, the panel
// counting down and no box shown; the user's edit of the password ends them.
void tst_Reconnection::backoffUntilTheUserEdits()
{
    makeForm({20ms, 40ms, 80ms, 60s});
    QVERIFY(signInBusy());
    QList<qint64> waited;
    connect(&m_form->Reconnect(), &Reconnection::attemptDue, this,
            [&] { waited << m_form->Reconnect().LastDelay().count(); });
    m_server.reset();

    QTRY_COMPARE(m_form->Reconnect().Attempts(), 4);
    QCOMPARE(waited, (QList<qint64>{20, 40, 80}));
    QTRY_VERIFY(m_form->Reconnect().Waiting());
    QCOMPARE(m_form->Reconnect().LastDelay(), 60s);
    QCOMPARE(m_form->ListView1->EmptyText(), TForm1::RetryText(60));
    QVERIFY(m_form->PassEdit->isEnabled());
    QVERIFY(m_boxes->boxes.empty());

    typeText(m_form->PassEdit, QStringLiteral("x"));
    QVERIFY(!m_form->Reconnect().Active());
    QVERIFY(!m_form->Reconnect().Waiting());
    QVERIFY(m_form->ListView1->EmptyText().isEmpty());
    QVERIFY(m_form->Button1->isEnabled());
    QVERIFY(m_boxes->boxes.empty());
}

// "Connexion" pressed while the next attempt waits signs in at once, with the status the user
// had; the chat window open before the loss stays, and Enter in it asks the new connection for
// a switchboard.
void tst_Reconnection::pressedMeanwhileAndChatsStay()
{
    const QByteArray lists = "SYN 1 12 1 0\r\nLST bob@tandril.test Bob 11 0\r\n";
    makeForm({60s});
    QVERIFY(signInBusy(lists));
    m_form->ListView1->SetSelectedRow(m_form->ListItems()->RowOf("bob@tandril.test"));
    m_form->ListView1DblClick();
    QVERIFY(m_server->waitForReceived("XFR 4 SB\r\n"));
    QCOMPARE(m_form->ChatWindows.size(), std::size_t(1));
    TSwForm* bob = m_form->ChatWindows.front().second;

    m_server->closeClient();
    QTRY_VERIFY(m_form->Reconnect().Waiting());
    QCOMPARE(m_form->ListView1->EmptyText(), TForm1::RetryText(60));
    m_form->Button1->click();
    QCOMPARE(answerSignIn(lists), QByteArray("VER 1 MSNP8 CVR0|CHG 2 BSY 0"));
    QTRY_VERIFY(m_form->LoginPanel->isHidden());
    QCOMPARE(m_form->StatusCombo->currentIndex(), 1);

    QCOMPARE(m_form->ChatWindows.size(), std::size_t(1));
    QCOMPARE(m_form->ChatWindows.front().second.data(), bob);
    auto* input = bob->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    input->setText(QStringLiteral("de retour"));
    QTest::keyClick(input, Qt::Key_Return);
    QVERIFY(m_server->waitForReceived("XFR 3 SB\r\n"));
    QVERIFY(m_boxes->boxes.empty());
}

// A refusal during an attempt ends the attempts with its box; the user's own sign-in after it
// starts as Invisible again.
void tst_Reconnection::refusalEndsAttempts()
{
    makeForm({20ms});
    QVERIFY(signInBusy());
    m_server->closeClient();
    QVERIFY(m_server->waitForReceived("VER 1 MSNP8 CVR0\r\n"));
    m_server->send("911 1\r\n");
    QTRY_COMPARE(m_boxes->texts(),
                 QStringList{QStringLiteral("Nom d'utilisateur ou mot de passe incorrect")});
    QVERIFY(!m_form->Reconnect().Active());
    QTRY_VERIFY(m_form->Button1->isEnabled());
    QVERIFY(m_form->ListView1->EmptyText().isEmpty());

    // The sign-off sent on the refused connection is in before the new one starts.
    QVERIFY(m_server->waitForReceived("OUT\r\n"));
    m_server->clearReceived();
    m_form->Button1Click();
    QCOMPARE(answerSignIn(), QByteArray("VER 1 MSNP8 CVR0|CHG 2 HDN 0"));
}

QTEST_MAIN(tst_Reconnection)
#include "tst_Reconnection.moc"
