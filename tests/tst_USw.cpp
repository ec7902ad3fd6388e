// SPDX-License-Identifier: GPL-2.0-or-later
// tst_USw: the chat window against a scripted switchboard on 127.0.0.1: framing of what it
// reads, its session, its message payloads and what Enter does.
#include "SwitchboardTraffic.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "USw.h"
#include "platform/Application.h"
#include "platform/Contrast.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

using namespace switchboardtraffic;

const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Green(0, 128, 0);

const QByteArray TypingNotice =
    block("MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: " + Partner +
          "\r\n\r\n\r\n");

// One chat window, its scripted switchboard and what its signals told.
struct Chat
{
    ScriptedServer server;
    QStringList closed;
    QStringList switchboardRequests;
    QList<QWidget*> alerts;
    std::function<void()> onAlert; // runs after an alert is recorded
    std::unique_ptr<Conversation> conversation;
    std::unique_ptr<TSwForm> form;

    explicit Chat(const SwitchboardLimits& limits = {})
    {
        conversation = std::make_unique<Conversation>(Own.toStdString(), Partner.toStdString(),
                                                      nullptr, limits);
        form = std::make_unique<TSwForm>(nullptr, *conversation);
        QObject::connect(form.get(), &TSwForm::OnClosed,
                         [this](const std::string& p) { closed << QString::fromStdString(p); });
        QObject::connect(conversation.get(), &Conversation::switchboardNeeded, [this] {
            switchboardRequests << QString::fromStdString(conversation->Partner());
        });
        QObject::connect(form.get(), &TSwForm::OnNewMessage, [this](QWidget* w) {
            alerts << w;
            if (onAlert)
                onAlert();
        });
    }
    const SwitchboardSession& session() const { return form->session(); }
    QLineEdit* edit() const { return form->findChild<QLineEdit*>(QStringLiteral("Edit1")); }
    QTextEdit* view() const { return form->findChild<QTextEdit*>(QStringLiteral("RichEdit1")); }
    QTimer* timer() const { return form->findChild<QTimer*>(QStringLiteral("Timer1")); }
    std::string address() const { return "127.0.0.1:" + std::to_string(server.port()); }
    QString panel(int i) const
    {
        return form->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i + 1))->text();
    }
    QStringList lines() const
    {
        const QString text = view()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    QColor lineColour(int i) const
    {
        QTextCursor cursor(view()->document()->findBlockByNumber(i));
        cursor.movePosition(QTextCursor::EndOfBlock);
        return cursor.charFormat().foreground().color();
    }
    // Sends a line that shows as "Erreur: 200" and waits for it: everything sent before has
    // been handled.
    bool sync()
    {
        server.send("200 0\r\n");
        return QTest::qWaitFor(
            [this] { return lines().value(lines().size() - 1) == QStringLiteral("Erreur: 200"); });
    }
    void type(const QString& text)
    {
        typeText(edit(), text);
        QTest::keyClick(edit(), Qt::Key_Return);
    }
};

// Runs the server's side of a session up to the open conversation; call mode leaves the ids at 3,
// answer mode at 2.
void openSession(Chat& c, bool callMode)
{
    QCOMPARE(c.panel(0), QStringLiteral("Closed"));
    c.conversation->StartSession(c.address(), callMode ? "auth123" : "auth123 11752013", callMode);
    QCOMPARE(c.panel(1), QStringLiteral("Connexion en cours..."));
    QVERIFY(c.server.waitForReceived("\r\n"));
    if (callMode) {
        QCOMPARE(c.server.received(), "USR 1 " + Own + " auth123\r\n");
        c.server.send("USR 1 OK " + Own + " Me\r\n");
        QVERIFY(c.server.waitForReceived("CAL"));
        QTRY_COMPARE(c.server.received(), "USR 1 " + Own + " auth123\r\nCAL 2 " + Partner + "\r\n");
        c.server.send("CAL 2 RINGING 11752013\r\nJOI " + Partner + " You\r\n");
    } else {
        QCOMPARE(c.server.received(), "ANS 1 " + Own + " auth123 11752013\r\n");
        c.server.send("IRO 1 1 1 " + Partner + " You\r\nANS 1 OK\r\n");
    }
    QTRY_COMPARE(c.panel(0), QStringLiteral("Ouvert"));
    QCOMPARE(c.panel(1), QString());
    QVERIFY(c.session().SessionOpen() && c.session().WasOpen());
    c.server.clearReceived();
}

#define OPEN_SESSION(chat, callMode)                                                               \
    do {                                                                                           \
        openSession(chat, callMode);                                                               \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

} // namespace

class tst_USw : public QObject
{
    Q_OBJECT
private slots:
    // Reading the switchboard.
    void framing_data();
    void framing();
    void badInputCloses_data();
    void badInputCloses();
    void nestedLoopInHandler();

    // Session.
    void sessionOpens_data();
    void sessionOpens();
    void replies_data();
    void replies();
    void startWhileConnectedChangesNothing();
    void startWhileConnectingReplacesAttempt();
    void unusableAddress_data();
    void unusableAddress();
    void closing_data();
    void closing();
    void captionIsWholeTitle();

    // Payloads.
    void sendText_data();
    void sendText();
    void receive_data();
    void receive();
    void typingNoticeTimesOut();
    void messageAsksForAttentionUnlessActive_data();
    void messageAsksForAttentionUnlessActive();
    void historyIsBounded();
    void longMessageShownCut_data();
    void longMessageShownCut();
    void lostWhileSending();
    void ownLineShownWhole();
    void coloursOnDarkPalette();
    void pasteCutAtInputBound_data();
    void pasteCutAtInputBound();
    void stalledSwitchboardSaysSo();

    // Enter.
    void enterWhileWaiting_data();
    void enterWhileWaiting();
    void enterAfterPartnerLeft();
};

void tst_USw::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    // Bytes left unhandled in the window's buffer after each chunk.
    QTest::addColumn<QList<int>>("pending");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("alerts");

    QTest::newRow("block split in its payload")
        << QList<QByteArray>{"MSG x y 5\r\nhel", "lo"} << QList<int>{14, 0} << QStringList() << 0;
    const QByteArray salut = textMessage("salut");
    QTest::newRow("text split in its header") << QList<QByteArray>{salut.left(20), salut.mid(20)}
                                              << QList<int>{20, 0} << QStringList{"salut"} << 1;
    QTest::newRow("zero length block") << QList<QByteArray>{"MSG x y 0\r\n217 1\r\n"}
                                       << QList<int>{0} << QStringList{"Erreur: 217"} << 0;
    // The payload's own lines look like error replies; they must not be read as lines.
    const QByteArray tricky = textMessage("404 x\r\ny");
    QTest::newRow("line behind incomplete block")
        << QList<QByteArray>{tricky.chopped(1), tricky.right(1) + "217 2\r\n"}
        << QList<int>{int(tricky.size()) - 1, 0} << QStringList{"404 x", "y", "Erreur: 217"} << 1;
    QTest::newRow("several in one read")
        << QList<QByteArray>{"217 1\r\n" + textMessage("a") + "218 2\r\n"} << QList<int>{0}
        << QStringList{"Erreur: 217", "a", "Erreur: 218"} << 1;
    QTest::newRow("line split") << QList<QByteArray>{"21", "7 1\r\n"} << QList<int>{2, 0}
                                << QStringList{"Erreur: 217"} << 0;
}

void tst_USw::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<int>, pending);
    QFETCH(QStringList, lines);
    QFETCH(int, alerts);

    Chat c;
    c.conversation->StartSession(c.address(), "auth", false);
    QVERIFY(c.server.waitForReceived("\r\n"));
    for (int i = 0; i < chunks.size(); ++i) {
        c.server.send(chunks[i]);
        QTRY_COMPARE(int(c.session().PendingBytes()), pending[i]);
        if (i + 1 < chunks.size())
            QCOMPARE(c.lines(), QStringList());
    }
    QTRY_COMPARE(c.lines(), lines);
    QCOMPARE(c.alerts.size(), alerts);
}

void tst_USw::badInputCloses_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("length not a number") << QByteArray("MSG x y 5a\r\n");
    QTest::newRow("negative length") << QByteArray("MSG x y -1\r\n");
    QTest::newRow("length over 1 MiB") << QByteArray("MSG x y 1048577\r\n");
    QTest::newRow("line over 64 KiB") << QByteArray(64 * 1024 + 1, 'a');
}

void tst_USw::badInputCloses()
{
    QFETCH(QByteArray, input);
    Chat c;
    OPEN_SESSION(c, true);
    QTcpSocket* serverSide = c.server.client();
    c.server.send(input);
    QTRY_COMPARE(c.panel(0), QStringLiteral("Fermé"));
    QVERIFY(!c.session().Active());
    QVERIFY(!c.session().SessionOpen());
    QCOMPARE(c.session().PendingBytes(), std::size_t(0));
    QTRY_COMPARE(serverSide->state(), QAbstractSocket::UnconnectedState);
}

// A handler that waits in a nested event loop while more data comes in: nothing is lost or
// handed on twice.
void tst_USw::nestedLoopInHandler()
{
    Chat c;
    OPEN_SESSION(c, true);
    const QByteArray two = textMessage("two");
    c.onAlert = [&] {
        if (c.alerts.size() > 1)
            return;
        c.server.send(two.mid(10) + "217 3\r\n");
        QEventLoop loop;
        QObject::connect(c.view()->document(), &QTextDocument::contentsChanged, &loop, [&] {
            if (c.lines().contains(QStringLiteral("two")))
                loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit); // only if the data never comes
        loop.exec();
    };
    c.server.send(textMessage("one") + two.left(10));
    QTRY_COMPARE(c.alerts.size(), 2);
    QVERIFY(c.sync());
    QCOMPARE(c.lines(), (QStringList{"one", "two", "Erreur: 217", "Erreur: 200"}));
    QCOMPARE(c.alerts.size(), 2);
}

void tst_USw::sessionOpens_data()
{
    QTest::addColumn<bool>("callMode");
    QTest::newRow("call") << true;
    QTest::newRow("answer") << false;
}

void tst_USw::sessionOpens()
{
    QFETCH(bool, callMode);
    Chat c;
    QCOMPARE(c.form->windowTitle(), QString::fromLatin1(Partner));
    OPEN_SESSION(c, callMode);
    QCOMPARE(c.session().TransactionId(), callMode ? 3 : 2);
    QVERIFY(c.lines().isEmpty());
}

void tst_USw::replies_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("panel2");

    QTest::newRow("error code") << QByteArray("217 5") << QStringList{"Erreur: 217"} << QByteArray()
                                << QString();
    QTest::newRow("acknowledgement")
        << QByteArray("ACK 5") << QStringList() << QByteArray() << QString();
    QTest::newRow("lower-case name")
        << QByteArray("abc 5") << QStringList() << QByteArray() << QString();
    QTest::newRow("partner left") << "BYE " + Partner << QStringList() << QByteArray("OUT\r\n")
                                  << QString();
    QTest::newRow("server sign-off")
        << QByteArray("OUT") << QStringList() << QByteArray("OUT\r\n") << QString();
    QTest::newRow("not delivered") << QByteArray("NAK 5") << QStringList() << QByteArray("OUT\r\n")
                                   << QStringLiteral("Erreur pendant l'envoi du message");
}

void tst_USw::replies()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, wire);
    QFETCH(QString, panel2);

    Chat c;
    OPEN_SESSION(c, true);
    c.server.send(line + "\r\n");
    QVERIFY(c.sync());
    QCOMPARE(c.lines(), lines + QStringList{"Erreur: 200"});
    for (int i = 0; i < c.lines().size(); ++i)
        QCOMPARE(c.lineColour(i), Green);
    if (!wire.isEmpty())
        QVERIFY(c.server.waitForReceived(wire));
    QCOMPARE(c.server.received(), wire);
    QCOMPARE(c.panel(1), panel2);
    QCOMPARE(c.panel(0), QStringLiteral("Ouvert"));
}

void tst_USw::startWhileConnectedChangesNothing()
{
    Chat c;
    OPEN_SESSION(c, true);
    QTcpSocket* serverSide = c.server.client();
    c.conversation->StartSession("127.0.0.1:1", "other 1", false);
    QCOMPARE(c.session().AuthString(), std::string("auth123"));
    QVERIFY(c.session().CallMode());
    QCOMPARE(c.panel(1), QString());
    QVERIFY(c.sync());
    QVERIFY(c.session().Active());
    QCOMPARE(c.server.client(), serverSide);
    QCOMPARE(c.panel(0), QStringLiteral("Ouvert"));
}

void tst_USw::startWhileConnectingReplacesAttempt()
{
    Chat c;
    ScriptedServer first;
    c.conversation->StartSession("127.0.0.1:" + std::to_string(first.port()), "old", true);
    // The first connect has not completed: no event has been delivered yet.
    c.conversation->StartSession(c.address(), "new", true);
    QVERIFY(c.server.waitForReceived("\r\n"));
    QCOMPARE(c.server.received(), "USR 1 " + Own + " new\r\n");
    QCOMPARE(c.session().TransactionId(), 2);
    if (first.hasClient())
        QTRY_COMPARE(first.client()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(first.received(), QByteArray());
}

void tst_USw::unusableAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("no colon") << QStringLiteral("127.0.0.1");
    QTest::newRow("empty port") << QStringLiteral("127.0.0.1:");
    QTest::newRow("letters") << QStringLiteral("127.0.0.1:18a");
    QTest::newRow("signed") << QStringLiteral("127.0.0.1:+80");
    QTest::newRow("over 65535") << QStringLiteral("127.0.0.1:70000");
    QTest::newRow("refused") << QStringLiteral("refused");
}

void tst_USw::unusableAddress()
{
    QFETCH(QString, address);
    if (address == QStringLiteral("refused")) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    }
    Chat c;
    c.conversation->StartSession(address.toStdString(), "auth", true);
    QTRY_COMPARE(c.panel(0), QStringLiteral("Erreur"));
    QVERIFY(!c.session().Active());
    QVERIFY(!c.session().Connecting());
    QVERIFY(!c.session().SessionOpen());
    QCOMPARE(c.session().TransactionId(), 1);
}

void tst_USw::closing_data()
{
    QTest::addColumn<bool>("userCloses");
    QTest::newRow("closed by the user") << true;
    QTest::newRow("destroyed") << false;
}

void tst_USw::closing()
{
    QFETCH(bool, userCloses);
    Chat c;
    OPEN_SESSION(c, true);
    if (userCloses) {
        c.form->close();
        QVERIFY(c.server.waitForReceived("OUT\r\n"));
        QCOMPARE(c.closed, QStringList{QString::fromLatin1(Partner)});
    }
    // The conversation goes with its window, leaving the switchboard.
    c.form.reset();
    c.conversation.reset();
    const QByteArray out = userCloses ? "OUT\r\nOUT\r\n" : "OUT\r\n";
    QVERIFY(c.server.waitForReceived(out));
    QCOMPARE(c.server.received(), out);
    QCOMPARE(c.closed.size(), userCloses ? 1 : 0);
}

// X11 and Wayland append an explicitly set display name to every title; none is set, so the
// captions reach the platform as they are.
void tst_USw::captionIsWholeTitle()
{
    platform::SetUpApplication();
    QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("Tandril"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Tandril"));
    // A display name that follows the application name is the default one, never appended.
    QGuiApplication::setApplicationName(QStringLiteral("Other"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Other"));
    platform::SetUpApplication();

    Chat c;
    QVERIFY(c.form->windowHandle());
    QCOMPARE(c.form->windowHandle()->title(), QString::fromLatin1(Partner));
    TForm1 main;
    main.show();
    QVERIFY(main.windowHandle());
    QCOMPARE(main.windowHandle()->title(), QStringLiteral("Tandril 0.61 Fr"));
}

void tst_USw::sendText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ascii") << QStringLiteral("Salut") << QByteArray("Salut");
    QTest::newRow("accents") << QStringLiteral("été") << QByteArray("\xc3\xa9t\xc3\xa9");
    QTest::newRow("empty") << QString() << QByteArray();
}

void tst_USw::sendText()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, utf8);
    Chat c;
    OPEN_SESSION(c, true);
    c.type(typed);
    QCOMPARE(Header.size(), 118);
    QTRY_COMPARE(c.server.received(), sentText(3, utf8));
    QCOMPARE(c.edit()->text(), QString());
    QCOMPARE(c.session().TransactionId(), 4);
    QCOMPARE(c.view()->document()->lastBlock().text(), typed);
    QCOMPARE(c.lineColour(0), Red);
}

void tst_USw::receive_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("panel2");

    const QString typing = QStringLiteral("User is typing...");
    QTest::newRow("text") << textMessage("\xc3\xa9t\xc3\xa9") << QStringList{"été"} << QString();
    QTest::newRow("typing notice") << TypingNotice << QStringList() << typing;
    QTest::newRow("other kind")
        << block("MIME-Version: 1.0\r\nContent-Type: text/x-clientcaps\r\n\r\nClient-Name: X\r\n")
        << QStringList() << typing;
    QTest::newRow("no blank line")
        << block("Content-Type: text/plain; charset=UTF-8\r\nhello") << QStringList() << typing;
}

// Each case starts with a typing notice on show, which a text message removes.
void tst_USw::receive()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, lines);
    QFETCH(QString, panel2);

    Chat c;
    OPEN_SESSION(c, true);
    c.server.send(TypingNotice);
    QTRY_COMPARE(c.panel(1), QStringLiteral("User is typing..."));
    c.server.send(input);
    QVERIFY(c.sync());
    QCOMPARE(c.lines(), lines + QStringList{"Erreur: 200"});
    QCOMPARE(c.panel(1), panel2);
    QCOMPARE(c.alerts.size(), int(lines.size()));
    if (!lines.isEmpty()) {
        QCOMPARE(c.alerts.first(), c.form.get());
        QCOMPARE(c.lineColour(0), Blue);
    }
    QCOMPARE(c.server.received(), QByteArray());
}

void tst_USw::typingNoticeTimesOut()
{
    Chat c;
    OPEN_SESSION(c, true);
    c.server.send(TypingNotice);
    QTRY_COMPARE(c.panel(1), QStringLiteral("User is typing..."));
    QVERIFY(c.timer()->isActive());
    QTRY_VERIFY(c.timer()->remainingTime() < 1500);
    // A later notice of the same series does not push the end back.
    c.server.send(TypingNotice);
    QVERIFY(c.sync());
    QVERIFY(c.timer()->remainingTime() < 1500);
    QTRY_COMPARE_WITH_TIMEOUT(c.panel(1), QString(), 5000);
    QVERIFY(!c.timer()->isActive());
}

// Past the most lines kept, the oldest tenth leaves the view from the top; the lines kept keep
// their colours.
void tst_USw::historyIsBounded()
{
    Chat c;
    c.form->setHistoryLines(10);
    OPEN_SESSION(c, true);
    QByteArray errors;
    QStringList expected;
    for (int code = 201; code <= 209; ++code) {
        errors += QByteArray::number(code) + " 1\r\n";
        expected << QStringLiteral("Erreur: %1").arg(code);
    }
    c.server.send(errors);
    QTRY_COMPARE(c.lines(), expected);
    // Two more lines make eleven: down to nine.
    c.server.send(textMessage("a\r\nb"));
    QTRY_COMPARE(c.lines(), expected.mid(2) + QStringList({"a", "b"}));
    c.type(QStringLiteral("again"));
    QCOMPARE(c.lines(), expected.mid(2) + QStringList({"a", "b", "again"}));
    QCOMPARE(c.lineColour(0), Green);
    QCOMPARE(c.lineColour(7), Blue);
    QCOMPARE(c.lineColour(9), Red);
    QCOMPARE(c.view()->document()->blockCount(), 10);
    // An undo record of the lines that left would keep them in memory all the same.
    QVERIFY(!c.view()->document()->isUndoRedoEnabled());
}

void tst_USw::longMessageShownCut_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("at the length") << QByteArray("0123456789") << QStringList{"0123456789"};
    QTest::newRow("one over") << QByteArray("0123456789a")
                              << QStringList{"0123456789" + TSwForm::CutMark};
    // Characters are counted after decoding, and a kept line break counts as one.
    QTest::newRow("accents and a line break") << QByteArray("\xc3\xa9t\xc3\xa9\r\n456789abc")
                                              << QStringList{"été", "456789" + TSwForm::CutMark};
    QTest::newRow("a million characters")
        << QByteArray(1000 * 1000, 'x')
        << QStringList{QString(10, QLatin1Char('x')) + TSwForm::CutMark};
}

// A message is shown up to the display length, with the cut mark where it was cut.
void tst_USw::longMessageShownCut()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, lines);
    Chat c;
    c.form->setShownLength(10);
    OPEN_SESSION(c, true);
    c.server.send(textMessage(body));
    QTRY_COMPARE(c.alerts.size(), 1);
    QCOMPARE(c.lines(), lines);
    QCOMPARE(c.lineColour(0), Blue);
}

// A switchboard that does not read what it is sent: past the cap on unsent output the
// connection counts as lost, the window shows it, and the typed text stays to be sent later.
void tst_USw::lostWhileSending()
{
    Chat c({.maxPendingOutput = 1000});
    OPEN_SESSION(c, true);
    const QString text(1200, QLatin1Char('z'));
    c.edit()->setText(text);
    QTest::keyClick(c.edit(), Qt::Key_Return);
    QTRY_COMPARE(c.panel(0), QStringLiteral("Fermé"));
    QCOMPARE(c.edit()->text(), text);
    QCOMPARE(c.lines(), QStringList());
    QVERIFY(c.session().SendPending());
    QVERIFY(!c.session().SessionOpen());
    // Enter asks for a new switchboard; the text goes out once the partner is back.
    QTest::keyClick(c.edit(), Qt::Key_Return);
    QCOMPARE(c.switchboardRequests, QStringList{QString::fromLatin1(Partner)});
    QCOMPARE(c.edit()->text(), text);
}

// The user's own line is shown whole, however short the bound on received text, and the sent
// text is not kept in the input line's undo history.
void tst_USw::ownLineShownWhole()
{
    Chat c;
    c.form->setShownLength(10);
    OPEN_SESSION(c, true);
    QString text;
    for (int i = 0; text.size() < TSwForm::MaxInputLength; ++i)
        text += QString::number(i) + QLatin1Char(' ');
    text.truncate(TSwForm::MaxInputLength);
    c.edit()->insert(text);
    QTest::keyClick(c.edit(), Qt::Key_Return);
    QCOMPARE(c.lines(), QStringList{text});
    QCOMPARE(c.lineColour(0), Red);
    QCOMPARE(c.edit()->text(), QString());
    QVERIFY(!c.edit()->isUndoAvailable());
    // All of it went out, in parts.
    QVERIFY(c.server.waitForReceived(text.right(100).toLatin1()));
}

// The lines' colours on a dark view: readable at 4.5:1 in their own hue, for the lines there when
// the palette changes and for those that come after; the exact colours again on a light one.
void tst_USw::coloursOnDarkPalette()
{
    Chat c;
    OPEN_SESSION(c, true);
    c.type(QStringLiteral("Salut"));
    c.server.send(textMessage("Bonjour"));
    QVERIFY(c.sync());
    const QList<QColor> colours = {Red, Blue, Green};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(c.lineColour(i), colours[i]);

    const QPalette light = c.form->palette();
    c.form->setPalette(darkPalette());
    const QColor base = c.view()->palette().color(QPalette::Base);
    QCOMPARE(base, darkPalette().color(QPalette::Base));
    c.server.send("200 0\r\n"); // one more error line, written on the dark view
    QTRY_COMPARE(c.lines().size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QColor shown = c.lineColour(i);
        const QColor colour = colours[std::min(i, 2)];
        QCOMPARE(shown, platform::ReadableTextColour(colour, base));
        QCOMPARE(shown.hslHue(), colour.hslHue());
        QVERIFY2(platform::ContrastRatio(shown, base) >= platform::TextContrast,
                 qPrintable(shown.name()));
    }

    c.form->setPalette(light);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(c.lineColour(i), colours[std::min(i, 2)]);
}

void tst_USw::pasteCutAtInputBound_data()
{
    const int max = TSwForm::MaxInputLength;
    const QString notice = QStringLiteral("Texte coupé à %1 caractères").arg(max);
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("pasted");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("panel");
    QTest::newRow("fits") << QString() << 0 << max << QString(max, 'p') << QString();
    QTest::newRow("one over") << QString() << 0 << max + 1 << QString(max, 'p') << notice;
    // The start of what is pasted is kept, and the text around it stays.
    QTest::newRow("into the middle")
        << QStringLiteral("abcd") << 2 << 3 * max << "ab" + QString(max - 4, 'p') + "cd" << notice;
    QTest::newRow("already full") << QString(max, 'a') << max << 5 << QString(max, 'a') << notice;
}

// A paste past the input line's bound is cut there, and the window says so.
void tst_USw::pasteCutAtInputBound()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(int, pasted);
    QFETCH(QString, after);
    QFETCH(QString, panel);
    Chat c;
    c.edit()->setText(before);
    c.edit()->setCursorPosition(cursor);
    QGuiApplication::clipboard()->setText(QString(pasted, 'p'));
    QTest::keyClick(c.edit(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(c.edit()->text().size(), after.size());
    QCOMPARE(c.edit()->text(), after);
    QCOMPARE(c.panel(1), panel);
    QCOMPARE(c.edit()->cursorPosition(), after.size() - (before.size() - cursor));
}

// A switchboard that stops taking what it is sent: once nothing is acknowledged for the stall
// limit the conversation is lost, the window says the last message may not have arrived, and
// Enter asks for a new switchboard.
void tst_USw::stalledSwitchboardSaysSo()
{
    Chat c({.stallLimit = std::chrono::milliseconds(300)});
    OPEN_SESSION(c, true);
    c.server.stopReading();
    // Far more than the peer's few KiB of buffer: most of it stays queued at our end.
    const QString text(TSwForm::MaxInputLength, QLatin1Char('s'));
    for (int i = 0; i < 8; ++i) {
        c.edit()->insert(text);
        QTest::keyClick(c.edit(), Qt::Key_Return);
    }
    QCOMPARE(c.lines().size(), 8); // each shown as sent
    QCOMPARE(c.panel(0), QStringLiteral("Ouvert"));
    QTRY_COMPARE_WITH_TIMEOUT(c.panel(0), QStringLiteral("Fermé"), 10000);
    QCOMPARE(c.panel(1), QStringLiteral("Le dernier message n'a peut-être pas été remis."));
    QVERIFY(!c.session().SessionOpen());
    c.type(QStringLiteral("encore"));
    QCOMPARE(c.switchboardRequests, QStringList{QString::fromLatin1(Partner)});
    QCOMPARE(c.panel(1), QStringLiteral("Connexion en cours..."));
    QCOMPARE(c.edit()->text(), QStringLiteral("encore"));

    // The next switchboard opens the conversation again and takes the held text.
    c.conversation->StartSession(c.address(), "auth2", true);
    QVERIFY(c.server.waitForReceived("auth2\r\n"));
    c.server.send("USR 1 OK " + Own + " Me\r\n");
    QVERIFY(c.server.waitForReceived("CAL"));
    c.server.send("JOI " + Partner + " You\r\n");
    QVERIFY(c.server.waitForReceived(Header + "encore"));
    QCOMPARE(c.panel(0), QStringLiteral("Ouvert"));
    QCOMPARE(c.panel(1), QString());
}

void tst_USw::enterWhileWaiting_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("text waits") << QStringLiteral("hello");
    QTest::newRow("nothing typed") << QString();
}

void tst_USw::enterWhileWaiting()
{
    QFETCH(QString, typed);
    Chat c;
    c.type(typed);
    QVERIFY(c.session().SendPending());
    QCOMPARE(c.edit()->text(), typed);
    QVERIFY(c.switchboardRequests.isEmpty());

    c.conversation->StartSession(c.address(), "auth", true);
    QVERIFY(c.server.waitForReceived("\r\n"));
    c.server.send("USR 1 OK " + Own + " Me\r\n");
    QVERIFY(c.server.waitForReceived("CAL"));
    c.server.send("JOI " + Partner + " You\r\n");
    QVERIFY(c.sync());
    QByteArray wire = "USR 1 " + Own + " auth\r\nCAL 2 " + Partner + "\r\n";
    if (!typed.isEmpty())
        wire += "MSG 3 N 123\r\n" + Header + typed.toLatin1();
    QTRY_COMPARE(c.server.received(), wire);
    QCOMPARE(c.edit()->text(), QString());
    QCOMPARE(c.session().SendPending(), typed.isEmpty());
    QCOMPARE(c.panel(0), QStringLiteral("Ouvert"));
}

// The partner leaves; Enter asks for one new switchboard, and the text goes out on it with the
// transaction ids carried on.
void tst_USw::enterAfterPartnerLeft()
{
    Chat c;
    OPEN_SESSION(c, true);
    c.server.send("BYE " + Partner + "\r\n");
    QVERIFY(c.server.waitForReceived("OUT\r\n"));
    c.server.closeClient();
    c.server.clearReceived();
    QTRY_COMPARE(c.panel(0), QStringLiteral("Fermé"));
    QVERIFY(!c.session().SessionOpen());

    c.type(QStringLiteral("again"));
    QCOMPARE(c.switchboardRequests, QStringList{QString::fromLatin1(Partner)});
    QCOMPARE(c.panel(1), QStringLiteral("Connexion en cours..."));
    c.type(QString());
    QCOMPARE(c.switchboardRequests.size(), 1);
    QCOMPARE(c.edit()->text(), QStringLiteral("again"));

    c.conversation->StartSession(c.address(), "auth2", true);
    QVERIFY(c.server.waitForReceived("auth2\r\n"));
    QCOMPARE(c.server.received(), "USR 3 " + Own + " auth2\r\n");
    c.server.send("USR 3 OK " + Own + " Me\r\n");
    QVERIFY(c.server.waitForReceived("CAL"));
    c.server.send("JOI " + Partner + " You\r\n");
    QTRY_COMPARE(c.server.received(), "USR 3 " + Own + " auth2\r\nCAL 4 " + Partner +
                                          "\r\nMSG 5 N 123\r\n" + Header + "again");
    QCOMPARE(c.panel(0), QStringLiteral("Ouvert"));
}

void tst_USw::messageAsksForAttentionUnlessActive_data()
{
    QTest::addColumn<bool>("chatActive");
    QTest::newRow("another window active") << false;
    QTest::newRow("chat window active") << true;
}

void tst_USw::messageAsksForAttentionUnlessActive()
{
    QFETCH(bool, chatActive);
    QList<QWidget*> asked;
    platform::SetAttentionHandler([&](QWidget* window) { asked << window; });
    const auto restore = qScopeGuard([] { platform::SetAttentionHandler({}); });

    Chat c;
    OPEN_SESSION(c, true);
    QWidget other;
    QWidget* front = chatActive ? static_cast<QWidget*>(c.form.get()) : &other;
    QWidget* behind = chatActive ? &other : static_cast<QWidget*>(c.form.get());
    // Wayland lets no program activate a window: there the test relies on the compositor's
    // focusing each window as it maps it, as desktops (and weston) do, and leaves the other
    // window out when the chat is to be in front (mapped second, weston kept the focus on the
    // first).
    const auto showActive = [](QWidget* window) {
        window->show();
        if (platform::CanActivateWindows()) {
            window->activateWindow();
            return QTest::qWaitForWindowActive(window);
        }
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
    };
    const bool withBehind = !chatActive || platform::CanActivateWindows();
    if ((withBehind && !showActive(behind)) || !showActive(front)) {
        QVERIFY(!platform::CanActivateWindows());
        QSKIP("the compositor did not give the focus to the window it mapped");
    }

    // A typing notice is no message: it asks for nothing.
    c.server.send(TypingNotice + textMessage("salut"));
    QVERIFY(c.sync());
    QCOMPARE(c.lines().value(0), QStringLiteral("salut"));
    QCOMPARE(asked, chatActive ? QList<QWidget*>() : QList<QWidget*>{c.form.get()});
}

QTEST_MAIN(tst_USw)
#include "tst_USw.moc"
