// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the main window's chat requests: opening chat windows from the contact list, switchboard
// hand-outs and invitations against scripted switchboards, closing windows and the new-message
// alert.
#include "ContactsFixture.h"
#include "USw.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

const char* const Own = "me@tandril.test";
const char* const Bob = "bob@tandril.test";
const char* const Chloe = "chloe@tandril.test";

// A signed-in main window with contacts, and two scripted switchboards.
struct Chats : FormSession
{
    using FormSession::FormSession;
    ScriptedServer sb1, sb2;

    bool start()
    {
        if (!connect())
            return false;
        form.AddContactItem(Bob, "Bob", 11);
        form.AddContactItem(Chloe, "Chlo%C3%A9", 11);
        // "En ligne": conversations may start once the server has confirmed it.
        return confirmStatus("NLN", 0);
    }

    // Double-clicks a contact (or nothing, for a null address).
    void open(const char* email)
    {
        form.ListView1->SetSelectedRow(email ? form.ListItems()->RowOf(email) : -1);
        form.ListView1DblClick();
    }

    TSwForm* window(const char* email)
    {
        for (const auto& entry : form.ChatWindows)
            if (QString::fromStdString(entry.first)
                    .compare(QLatin1String(email), Qt::CaseInsensitive) == 0)
                return entry.second;
        return nullptr;
    }

    QStringList keys() const
    {
        QStringList list;
        for (const auto& entry : form.ChatWindows)
            list << QString::fromStdString(entry.first);
        return list;
    }

    // The server's answer to the "XFR <id> SB" sent with transaction id id (as the tests count).
    QByteArray handOut(const ScriptedServer& sb, int id, const char* auth) const
    {
        return "XFR " + QByteArray::number(wireId(id)) +
               " SB 127.0.0.1:" + QByteArray::number(sb.port()) + " CKI " + auth + "\r\n";
    }

    // The server confirms a status (its code), as after the user picked it.
    bool confirmStatus(const char* code, int index)
    {
        QSignalSpy confirmed(&form.Session(), &NotificationSession::statusConfirmed);
        server.send(QByteArray("CHG 90 ") + code + " 0\r\n");
        return confirmed.wait() && form.StatusCombo->currentIndex() == index;
    }
};

QString panel(TSwForm* window);
QString shown(TSwForm* window);

// Waits until a window is the active one (the offscreen platform activates asynchronously).
bool becomesActive(QWidget* window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// The windows that asked for attention, while the recorder lives.
struct AttentionRecorder
{
    QList<QWidget*> asked;
    AttentionRecorder()
    {
        platform::SetAttentionHandler([this](QWidget* window) { asked << window; });
    }
    ~AttentionRecorder() { platform::SetAttentionHandler({}); }
};

// Brought to the front: active; where no program may activate a window (Wayland), active as the
// compositor mapped it, or asking for attention.
bool broughtToFront(QWidget* window, const AttentionRecorder& attention)
{
    if (platform::CanActivateWindows())
        return becomesActive(window);
    return QTest::qWaitFor(
        [&] { return QApplication::activeWindow() == window || attention.asked.contains(window); });
}

// Puts a window in front for a test. Where no program may activate a window (Wayland), the
// compositor focuses each window as it maps it: the window is mapped again.
bool putInFront(QWidget* window)
{
    if (platform::CanActivateWindows()) {
        platform::BringToFront(window);
    } else {
        window->hide();
        window->show();
    }
    return becomesActive(window);
}

} // namespace

class tst_ChatRequests : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void nothingSelected();
    void doubleClick_data();
    void doubleClick();
    void repliesByTransactionId();
    void invitations_data();
    void invitations();
    void invitationTakesWaitingWindow();
    void invitationFlood();
    void closingRemovesEntry();
    void closingMainWindowFreesChats();
    void newMessageAlert_data();
    void newMessageAlert();
    void refusalByTransactionId();
    void switchboardRefusedOrLate_data();
    void switchboardRefusedOrLate();
    void sessionEndKeepsChatsAndLogsOut();
    void silentSwitchboard();
};

void tst_ChatRequests::cleanup()
{
    platform::SetFlashHandler({});
}

void tst_ChatRequests::nothingSelected()
{
    Chats c;
    QVERIFY(c.start());
    BoxRecorder boxes;
    c.open(nullptr);
    c.form.miChat->trigger(); // the contact menu's "Dialoguer" does the same
    QCOMPARE(c.sent(), QByteArray());
    QVERIFY(c.form.ChatWindows.empty());
    QVERIFY(boxes.boxes.empty());
}

// A double click, with or without a window for the contact already, Invisible or not as the
// server last confirmed (the selector showing Invisible is not enough). The existing window's
// state is reached through its own switchboard.
void tst_ChatRequests::doubleClick_data()
{
    QTest::addColumn<QString>("status");   // confirmed: HDN, NLN (then Invisible picked), none
    QTest::addColumn<QString>("existing"); // "", waiting, connecting, open, lost
    QTest::addColumn<bool>("refused");     // the Invisible box, and no window
    QTest::addColumn<QByteArray>("sent");

    const QByteArray xfr = "XFR 1 SB";
    const QString none, hidden("HDN"), online("NLN");
    QTest::newRow("new window") << none << "" << false << xfr;
    QTest::newRow("new window while Invisible") << hidden << "" << true << QByteArray();
    QTest::newRow("new window, Invisible only picked") << online << "" << false << xfr;
    QTest::newRow("still waiting: asks again") << none << "waiting" << false << xfr;
    QTest::newRow("connecting: nothing") << none << "connecting" << false << QByteArray();
    QTest::newRow("open: nothing") << none << "open" << false << QByteArray();
    QTest::newRow("lost: asks again") << none << "lost" << false << xfr;
    QTest::newRow("Invisible, waiting") << hidden << "waiting" << false << xfr;
    QTest::newRow("Invisible, open") << hidden << "open" << false << QByteArray();
    QTest::newRow("Invisible, lost") << hidden << "lost" << false << xfr;
}

void tst_ChatRequests::doubleClick()
{
    QFETCH(QString, status);
    QFETCH(QString, existing);
    QFETCH(bool, refused);
    QFETCH(QByteArray, sent);

    Chats c;
    QVERIFY(c.start());
    BoxRecorder boxes;
    AttentionRecorder attention;
    QPointer<TSwForm> before;
    if (!existing.isEmpty()) {
        c.open(Bob);
        before = c.window(Bob);
        QVERIFY(before);
        // The window's own switchboard takes it to the state named.
        if (existing != QLatin1String("waiting")) {
            c.server.send(c.handOut(c.sb1, 1, "auth1"));
            QVERIFY(c.sb1.waitForReceived("USR 1 "));
        }
        if (existing == QLatin1String("open") || existing == QLatin1String("lost")) {
            c.sb1.send("USR 1 OK me@tandril.test Me\r\nJOI bob@tandril.test Bob\r\n");
            QTRY_VERIFY(before->session().SessionOpen());
        }
        if (existing == QLatin1String("lost")) {
            c.sb1.closeClient();
            QTRY_VERIFY(!before->session().Active());
        }
        c.open(Chloe); // another window in front
        QVERIFY(becomesActive(c.window(Chloe)));
        c.sent();
    }
    if (status == QLatin1String("HDN"))
        QVERIFY(c.confirmStatus("HDN", 7));
    if (status == QLatin1String("NLN")) {
        QVERIFY(c.confirmStatus("NLN", 0));
        c.form.StatusCombo->setCurrentIndex(7);
    }
    c.restartIds(1);

    c.open(Bob);
    QCOMPARE(c.sent(), sent);
    QCOMPARE(int(boxes.boxes.size()), refused ? 1 : 0);
    if (refused) {
        const auto& box = boxes.boxes.front();
        QCOMPARE(
            box.text,
            latin1("Vous ne pouvez pas démarrer une discussion tant que vous êtes Invisible."));
        QCOMPARE(box.caption, std::string("Tandril"));
        QVERIFY(box.icon == platform::BoxIcon::Warning);
        QVERIFY(box.buttons == platform::BoxButtons::Ok);
        QVERIFY(box.modality == platform::BoxModality::ApplicationModal);
        QVERIFY(c.form.ChatWindows.empty());
        return;
    }
    TSwForm* window = c.window(Bob);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(broughtToFront(window, attention));
    QCOMPARE(window->conversation().WaitingForSwitchboard(), !sent.isEmpty());
    if (before) {
        QCOMPARE(window, before.data());
        QCOMPARE(c.keys(), QStringList({Bob, Chloe}));
    } else {
        QCOMPARE(c.keys(), QStringList({Bob}));
        QCOMPARE(window->windowTitle(), QString::fromLatin1(Bob));
        QCOMPARE(window->session().OwnAccount(), std::string(Own));
        QCOMPARE(window->Partner(), std::string(Bob));
    }
}

// Each reply goes to the window whose request it answers, by transaction id, whatever the order
// the windows were opened in; a reply that answers no request still awaited is dropped.
void tst_ChatRequests::repliesByTransactionId()
{
    Chats c;
    QVERIFY(c.start());
    // With no window at all.
    QSignalSpy handedOut(&c.form.Session(), &NotificationSession::switchboardHandedOut);
    c.server.send(c.handOut(c.sb1, 1, "auth0"));
    QVERIFY(handedOut.wait());
    QCOMPARE(c.sent(), QByteArray());
    QVERIFY(!c.sb1.hasClient());

    c.open(Chloe);
    c.open(Bob);
    QCOMPARE(c.sent(), QByteArray("XFR 1 SB|XFR 2 SB"));
    TSwForm* chloe = c.window(Chloe);
    TSwForm* bob = c.window(Bob);

    // Answers to no request: an id never used, and a refusal of one that was not an "XFR".
    ScriptedServer stray;
    QVERIFY(c.feed(c.handOut(stray, 7, "auth7") + "913 " + QByteArray::number(c.wireId(7)) + "\r\n",
                   [&] { return c.sent().isEmpty(); }));
    QVERIFY(!stray.hasClient());
    QVERIFY(chloe->conversation().AwaitingSwitchboard());
    QVERIFY(bob->conversation().AwaitingSwitchboard());

    // The later request is answered first.
    c.server.send(c.handOut(c.sb1, 2, "auth1"));
    QVERIFY(c.sb1.waitForReceived("\r\n"));
    QCOMPARE(c.sb1.received(), QByteArray("USR 1 me@tandril.test auth1\r\n"));
    QVERIFY(!bob->conversation().WaitingForSwitchboard() &&
            !bob->conversation().AwaitingSwitchboard());
    QVERIFY(chloe->conversation().AwaitingSwitchboard());

    // The same request answered twice: the second answer finds it answered.
    QVERIFY(c.feed(c.handOut(stray, 2, "again"), [&] { return c.sent().isEmpty(); }));
    QVERIFY(!stray.hasClient());

    c.server.send(c.handOut(c.sb2, 1, "auth2"));
    QVERIFY(c.sb2.waitForReceived("\r\n"));
    QCOMPARE(c.sb2.received(), QByteArray("USR 1 me@tandril.test auth2\r\n"));
    QCOMPARE(chloe->session().AuthString(), std::string("auth2"));
    QCOMPARE(bob->session().AuthString(), std::string("auth1"));
}

// A refusal goes to the window whose request it answers, not to the first one waiting.
void tst_ChatRequests::refusalByTransactionId()
{
    Chats c;
    QVERIFY(c.start());
    BoxRecorder boxes;
    c.open(Bob);
    c.open(Chloe);
    QCOMPARE(c.sent(), QByteArray("XFR 1 SB|XFR 2 SB"));
    TSwForm* bob = c.window(Bob);
    TSwForm* chloe = c.window(Chloe);
    c.server.send("913 " + QByteArray::number(c.wireId(2)) + "\r\n");
    QTRY_COMPARE(shown(chloe), QStringLiteral("Erreur: 913"));
    QCOMPARE(panel(chloe), QStringLiteral("Erreur"));
    QVERIFY(bob->conversation().AwaitingSwitchboard());
    QCOMPARE(shown(bob), QString());
    QVERIFY(boxes.boxes.empty());
}

void tst_ChatRequests::invitations_data()
{
    QTest::addColumn<QByteArray>("caller"); // word 6 of the invitation
    QTest::addColumn<QStringList>("keys");  // ChatWindows afterwards
    QTest::addColumn<bool>("reusesBob");

    QTest::newRow("same address in other case")
        << QByteArray("BOB@Tandril.Test") << QStringList{Bob} << true;
    QTest::newRow("new caller") << QByteArray("Noemie@tandril.test")
                                << QStringList{Bob, "Noemie@tandril.test"} << false;
}

// An invitation finds the caller's window regardless of letter case, or opens one keyed by the
// address as sent; the window answers with the authentication string, then the session id.
void tst_ChatRequests::invitations()
{
    QFETCH(QByteArray, caller);
    QFETCH(QStringList, keys);
    QFETCH(bool, reusesBob);

    Chats c;
    QVERIFY(c.start());
    c.open(Bob);
    c.sent();
    QPointer<TSwForm> bob = c.window(Bob);

    c.server.send("RNG 11752013 127.0.0.1:" + QByteArray::number(c.sb1.port()) +
                  " CKI 849102291.520491932 " + caller + " Caller%20Name\r\n");
    QVERIFY(c.sb1.waitForReceived("\r\n"));
    QCOMPARE(c.sb1.received(),
             QByteArray("ANS 1 me@tandril.test 849102291.520491932 11752013\r\n"));
    QCOMPARE(c.keys(), keys);
    TSwForm* answering = c.window(caller.constData());
    QCOMPARE(answering == bob.data(), reusesBob);
    QVERIFY(!answering->conversation().WaitingForSwitchboard());
    QVERIFY(!answering->session().CallMode());
    QCOMPARE(answering->windowTitle(), keys.last());
    // A new caller leaves Bob's window waiting.
    QCOMPARE(!bob->conversation().WaitingForSwitchboard(), reusesBob);
    QCOMPARE(c.sent(), QByteArray()); // nothing on the notification connection

    // No caller address: nothing is opened.
    QVERIFY(c.feed("RNG 1 127.0.0.1:1 CKI a\r\n", [&] { return c.sent().isEmpty(); }));
    QCOMPARE(c.keys(), keys);
}

// A server inviting from ever new addresses opens a bounded number of windows; the callers who
// already have one are still answered.
void tst_ChatRequests::invitationFlood()
{
    Chats c;
    QVERIFY(c.start());
    QByteArray lines;
    for (int i = 0; i < 100; ++i)
        lines += "RNG " + QByteArray::number(i) + " 127.0.0.1:1 CKI A caller" +
                 QByteArray::number(i) + "@tandril.test B\r\n";
    c.server.send(lines);
    QTRY_COMPARE(int(c.form.ChatWindows.size()), 64);
    c.server.send("RNG 7 127.0.0.1:" + QByteArray::number(c.sb2.port()) +
                  " CKI A CALLER3@tandril.test B\r\n");
    QVERIFY(c.sb2.waitForReceived("\r\n"));
    QCOMPARE(c.sb2.received(), QByteArray("ANS 1 me@tandril.test A 7\r\n"));
    QCOMPARE(int(c.form.ChatWindows.size()), 64);
}

// A window waiting for a hand-out is started by an invitation instead: the answer to its request
// then finds it started, and the other window takes the answer to its own.
void tst_ChatRequests::invitationTakesWaitingWindow()
{
    Chats c;
    QVERIFY(c.start());
    c.open(Bob);
    c.open(Chloe);
    c.sent();
    c.server.send("RNG 5 127.0.0.1:" + QByteArray::number(c.sb1.port()) + " CKI A " + Bob +
                  " B\r\n");
    QVERIFY(c.sb1.waitForReceived("\r\n"));
    QCOMPARE(c.sb1.received(), QByteArray("ANS 1 me@tandril.test A 5\r\n"));
    ScriptedServer sb3;
    QVERIFY(c.feed(c.handOut(sb3, 1, "B"), [&] { return c.sent().isEmpty(); }));
    QVERIFY(!sb3.hasClient());
    c.server.send(c.handOut(c.sb2, 2, "X"));
    QVERIFY(c.sb2.waitForReceived("\r\n"));
    QCOMPARE(c.sb2.received(), QByteArray("USR 1 me@tandril.test X\r\n"));
    QVERIFY(c.window(Chloe)->session().CallMode());
}

// Closing a chat window takes its entry out at once and frees the window once its close handling
// is over; the next double click on the contact opens a new window.
void tst_ChatRequests::closingRemovesEntry()
{
    Chats c;
    QVERIFY(c.start());
    c.open(Bob);
    c.open(Chloe);
    QPointer<TSwForm> bob = c.window(Bob);
    c.server.send(c.handOut(c.sb1, 1, "auth1"));
    QVERIFY(c.sb1.waitForReceived("USR"));
    c.sb1.send("USR 1 OK me@tandril.test Me\r\nJOI bob@tandril.test Bob\r\n");
    QTRY_VERIFY(bob->session().SessionOpen());
    c.sent();

    QVERIFY(bob->close());
    QCOMPARE(c.keys(), QStringList({Chloe}));
    QTRY_VERIFY(bob.isNull());
    // Written by the close handling and by the window going away.
    QVERIFY(c.sb1.waitForReceived("OUT\r\nOUT\r\n"));

    c.restartIds(1);
    c.open(Bob);
    QCOMPARE(c.keys(), QStringList({Chloe, Bob}));
    QVERIFY(c.window(Bob));
    QVERIFY(c.window(Bob)->conversation().WaitingForSwitchboard());
    QCOMPARE(c.sent(), QByteArray("XFR 1 SB"));

    // An address without a window: nothing.
    c.form.ChatWindowClosed("nobody@tandril.test");
    QCOMPARE(c.keys(), QStringList({Chloe, Bob}));
}

// Closing the main window frees every chat window, also one whose own close is still being
// completed; a connected one says goodbye to its switchboard, and none calls back.
void tst_ChatRequests::closingMainWindowFreesChats()
{
    Chats c;
    QVERIFY(c.start());
    c.open(Bob);
    c.open(Chloe);
    QPointer<TSwForm> bob = c.window(Bob);
    QPointer<TSwForm> chloe = c.window(Chloe);
    c.server.send(c.handOut(c.sb1, 1, "auth1"));
    QVERIFY(c.sb1.waitForReceived("USR"));
    QTRY_VERIFY(bob->session().Active());
    chloe->FormClose(); // its entry goes; the window itself is freed on the next turn
    QCOMPARE(c.keys(), QStringList({Bob}));

    QVERIFY(c.form.close());
    QVERIFY(bob.isNull());
    QVERIFY(c.form.ChatWindows.empty());
    QVERIFY(c.sb1.waitForReceived("OUT\r\n"));
    // The sign-off on the notification connection is the bare "OUT".
    QTRY_VERIFY(c.server.received().endsWith("\r\nOUT\r\n"));
    QTRY_VERIFY(chloe.isNull());
}

void tst_ChatRequests::newMessageAlert_data()
{
    QTest::addColumn<bool>("popUp");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<QString>("front"); // main, chat or other: the active window before
    QTest::addColumn<QString>("frontAfter");
    QTest::addColumn<bool>("flashed");

    QTest::newRow("both, main in front") << true << true << "main"
                                         << "chat" << false;
    QTest::newRow("both, other in front") << true << true << "other"
                                          << "chat" << false;
    QTest::newRow("flash, main in front") << false << true << "main"
                                          << "main" << false;
    QTest::newRow("flash, chat in front") << false << true << "chat"
                                          << "chat" << false;
    QTest::newRow("flash, other in front") << false << true << "other"
                                           << "other" << true;
    QTest::newRow("pop-up, other in front") << true << false << "other"
                                            << "chat" << false;
    QTest::newRow("neither") << false << false << "other"
                             << "other" << false;
}

// Driven by a text message arriving on the chat window's switchboard.
void tst_ChatRequests::newMessageAlert()
{
    QFETCH(bool, popUp);
    QFETCH(bool, flash);
    QFETCH(QString, front);
    QFETCH(QString, frontAfter);
    QFETCH(bool, flashed);

    Chats c;
    QVERIFY(c.start());
    QList<QWidget*> flashes;
    platform::SetFlashHandler([&](QWidget* window) { flashes << window; });
    QVERIFY(c.form.miFlash->isChecked());
    QVERIFY(!c.form.miPopUp->isChecked());
    c.form.miFlash->setChecked(flash);
    c.form.miPopUp->setChecked(popUp);

    c.form.show();
    c.open(Bob);
    TSwForm* chat = c.window(Bob);
    c.server.send(c.handOut(c.sb1, 1, "auth1"));
    QVERIFY(c.sb1.waitForReceived("USR"));
    QWidget other;
    other.show();
    const QHash<QString, QWidget*> windows{{"main", &c.form}, {"chat", chat}, {"other", &other}};
    QVERIFY(putInFront(windows[front]));
    AttentionRecorder attention;

    const QByteArray payload = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                               "\r\nsalut";
    c.sb1.send("MSG bob@tandril.test Bob " + QByteArray::number(payload.size()) + "\r\n" + payload);
    QTRY_VERIFY(chat->findChild<QTextEdit*>(QStringLiteral("RichEdit1"))->toPlainText() ==
                QStringLiteral("salut"));
    if (popUp && !platform::CanActivateWindows()) {
        // Wayland: the chat window asks for attention instead, and the front stays.
        QVERIFY(attention.asked.contains(chat));
        QVERIFY(becomesActive(windows[front]));
    } else {
        QVERIFY(becomesActive(windows[frontAfter]));
    }
    QCOMPARE(flashes.size(), flashed ? 1 : 0);
    if (flashed)
        QCOMPARE(flashes.front(), &c.form);
}

namespace {
QString panel(TSwForm* window)
{
    return window->findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text();
}
QString shown(TSwForm* window)
{
    return window->findChild<QTextEdit*>(QStringLiteral("RichEdit1"))->toPlainText();
}
void typeAndEnter(TSwForm* window, const QString& text)
{
    auto* input = window->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    input->setText(text);
    QTest::keyClick(input, Qt::Key_Return);
}
} // namespace

// The server refuses the switchboard, or does not hand one out in time: the window says
// "Erreur", takes no later hand-out, and Enter asks again.
void tst_ChatRequests::switchboardRefusedOrLate_data()
{
    QTest::addColumn<QByteArray>("refusal"); // "<code> <id>"; empty: no answer at all
    QTest::addColumn<QString>("text");
    QTest::newRow("913") << QByteArray("913 1\r\n") << QStringLiteral("Erreur: 913");
    QTest::newRow("280") << QByteArray("280 1\r\n") << QStringLiteral("Erreur: 280");
    QTest::newRow("no answer") << QByteArray() << QString();
}

void tst_ChatRequests::switchboardRefusedOrLate()
{
    QFETCH(QByteArray, refusal);
    QFETCH(QString, text);
    Chats c(std::chrono::milliseconds(refusal.isEmpty() ? 50 : 60000));
    QVERIFY(c.start());
    BoxRecorder boxes;
    // The refusal names the request by its id on the wire.
    refusal.replace(" 1\r\n", " " + QByteArray::number(c.wireId(1)) + "\r\n");
    c.open(Bob);
    QCOMPARE(c.sent(), QByteArray("XFR 1 SB"));
    TSwForm* bob = c.window(Bob);
    c.server.send(refusal);
    QTRY_COMPARE(panel(bob), QStringLiteral("Erreur"));
    QCOMPARE(shown(bob), text);
    QVERIFY(boxes.boxes.empty());

    // The next hand-out is not for this window any more.
    QSignalSpy handedOut(&c.form.Session(), &NotificationSession::switchboardHandedOut);
    c.server.send(c.handOut(c.sb1, 1, "late"));
    QVERIFY(handedOut.wait());
    QVERIFY(!c.sb1.hasClient());
    QVERIFY(bob->conversation().WaitingForSwitchboard());

    // Enter asks again: an answer to the first request, coming only now, is not taken (where
    // the new request's time limit leaves room for it); the answer to the new one is.
    typeAndEnter(bob, QStringLiteral("encore"));
    QCOMPARE(c.sent(), QByteArray("XFR 2 SB"));
    if (!refusal.isEmpty()) {
        ScriptedServer stale;
        QVERIFY(c.feed(c.handOut(stale, 1, "late2"), [&] { return handedOut.size() == 2; }));
        QVERIFY(!stale.hasClient());
        QVERIFY(bob->conversation().AwaitingSwitchboard());
    }
    c.server.send(c.handOut(c.sb2, 2, "auth2"));
    QVERIFY(c.sb2.waitForReceived("USR 1 me@tandril.test auth2\r\n"));
}

// The server ends the session: one box, the window back to its login panel with the account and
// password kept; chat windows stay with their text, and Enter in them sends nothing.
void tst_ChatRequests::sessionEndKeepsChatsAndLogsOut()
{
    Chats c;
    QVERIFY(c.start());
    BoxRecorder boxes;
    c.form.show();
    c.form.UserEdit->setText(QString::fromLatin1(Own));
    c.form.PassEdit->setText(QStringLiteral("secret"));
    c.form.LoginPanel->hide();
    c.form.StatusCombo->setEnabled(true);
    c.form.miAddUser->setEnabled(true);
    c.form.miChangeName->setEnabled(true);
    c.form.miAddUserClick();
    c.open(Bob);
    QCOMPARE(c.sent(), QByteArray("XFR 1 SB"));
    TSwForm* bob = c.window(Bob);

    c.server.send("OUT OTH\r\n");
    c.server.closeClient();
    QTRY_VERIFY(c.form.LoginPanel->isVisible());
    QCOMPARE(boxes.texts(), QStringList{QString::fromUtf8("Connexion terminée par le serveur")});
    QCOMPARE(c.form.UserEdit->text(), QString::fromLatin1(Own));
    QCOMPARE(c.form.PassEdit->text(), QStringLiteral("secret"));
    QVERIFY(c.form.UserEdit->isEnabled() && c.form.PassEdit->isEnabled() &&
            c.form.Button1->isEnabled());
    QVERIFY(!c.form.StatusCombo->isEnabled());
    QCOMPARE(c.form.StatusCombo->currentIndex(), -1);
    QVERIFY(!c.form.miAddUser->isEnabled() && !c.form.miChangeName->isEnabled());
    QVERIFY(!c.form.ExtraPanel->isVisible());
    QCOMPARE(c.form.ListItems()->Count(), 0);
    QCOMPARE(c.form.focusWidget(), c.form.PassEdit);

    // The chat window is still there; Enter keeps the text and asks for nothing.
    QCOMPARE(c.window(Bob), bob);
    typeAndEnter(bob, QStringLiteral("pas envoyé"));
    QCOMPARE(bob->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(),
             QStringLiteral("pas envoyé"));
    QVERIFY(!bob->conversation().AwaitingSwitchboard());
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
}

// The switchboard handed out takes the call but never answers: "Erreur" after the limit, the
// connection given up, and Enter asks for another one.
void tst_ChatRequests::silentSwitchboard()
{
    Chats c(std::chrono::milliseconds(100));
    QVERIFY(c.start());
    c.open(Bob);
    QCOMPARE(c.sent(), QByteArray("XFR 1 SB"));
    TSwForm* bob = c.window(Bob);
    c.server.send(c.handOut(c.sb1, 1, "auth1"));
    QVERIFY(c.sb1.waitForReceived("USR 1 me@tandril.test auth1\r\n"));
    QTRY_COMPARE(panel(bob), QStringLiteral("Erreur"));
    QTRY_VERIFY(c.sb1.client()->state() == QAbstractSocket::UnconnectedState);
    QVERIFY(bob->conversation().WaitingForSwitchboard());

    typeAndEnter(bob, QStringLiteral("encore"));
    QCOMPARE(c.sent(), QByteArray("XFR 2 SB"));
    c.server.send(c.handOut(c.sb2, 2, "auth2"));
    QVERIFY(c.sb2.waitForReceived(" me@tandril.test auth2\r\n"));
}

QTEST_MAIN(tst_ChatRequests)
#include "tst_ChatRequests.moc"
