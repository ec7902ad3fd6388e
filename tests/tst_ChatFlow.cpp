// SPDX-License-Identifier: GPL-2.0-or-later
// End to end: a real main window signed in to the real stand-in service chats with the echo
// contact through a switchboard, and is told of newly arrived mail; French text beyond ISO 8859-1
// travels as UTF-8 in chats and display names.
#include "StandIn.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "USw.h"
#include "platform/TListView.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <memory>

class tst_ChatFlow : public QObject
{
    Q_OBJECT
private slots:
    void chatWithEchoThenNewMail();
    void signedInElsewhereThenSignInAgain();
    void frenchTextBothWays();
};

void tst_ChatFlow::chatWithEchoThenNewMail()
{
    // The built-in contacts are on (the echo is one); the mail source stays quiet.
    StandInService service({QStringLiteral("--mail-interval"), QStringLiteral("3600")});
    QVERIFY(service.isReady());
    BoxRecorder boxes; // questions (a built-in contact adds the user) are answered Yes

    TForm1 form(service.clientSettings());
    form.show();
    QVERIFY(signInWindow(form, QStringLiteral("alice@tandril.test"), QStringLiteral("alice123")));
    QVERIFY(pickOnline(form));

    // A double click on the echo contact opens a chat window, which gets a switchboard.
    QTRY_VERIFY(form.ListItems()->FindByEmail("echo@tandril.test"));
    form.ListItems()->SortNow();
    const QModelIndex at =
        form.ListView1->model()->index(form.ListItems()->RowOf("echo@tandril.test"), 0);
    form.ListView1->scrollTo(at);
    const QPoint centre = form.ListView1->visualRect(at).center();
    QTest::mouseClick(form.ListView1->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(form.ListView1->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(form.ChatWindows.size(), std::size_t(1));
    QCOMPARE(form.ChatWindows.front().first, std::string("echo@tandril.test"));
    TSwForm* chat = form.ChatWindows.front().second;
    QTRY_VERIFY_WITH_TIMEOUT(chat->session().SessionOpen(), 10000);
    auto* input = chat->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* view = chat->findChild<QTextEdit*>(QStringLiteral("RichEdit1"));

    // Typed and confirmed with Enter: shown in red, echoed back in blue.
    const QString text = QStringLiteral("Bonjour écho");
    typeText(input, text);
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(view->toPlainText(), text + "\n" + text, 10000);
    const auto colourOf = [&](int line) {
        QTextCursor cursor(view->document()->findBlockByNumber(line));
        cursor.movePosition(QTextCursor::EndOfBlock);
        return cursor.charFormat().foreground().color();
    };
    QCOMPARE(colourOf(0), QColor(255, 0, 0));
    QCOMPARE(colourOf(1), QColor(0, 0, 255));

    // A line too long for one message (2,200 UTF-8 bytes) goes in parts the switchboard takes:
    // shown once in red, and echoed back part by part.
    const QString longText = QString(1000, QLatin1Char('a')) + QString(600, QChar(0xe9));
    input->setText(longText);
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->text(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(view->document()->blockCount(), 5, 10000);
    QCOMPARE(view->document()->findBlockByNumber(2).text(), longText);
    QCOMPARE(colourOf(2), QColor(255, 0, 0));
    QCOMPARE(view->document()->findBlockByNumber(3).text() +
                 view->document()->findBlockByNumber(4).text(),
             longText);
    QCOMPARE(colourOf(4), QColor(0, 0, 255));
    QVERIFY(chat->session().SessionOpen());

    // New mail, once the option is on.
    form.miNewMail->trigger();
    QVERIFY(form.miNewMail->isChecked());
    const std::size_t before = boxes.boxes.size();
    QVERIFY(service.admin("MAIL alice@tandril.test Jean Dupont"));
    const QString notice = QStringLiteral("Vous avez reçu un nouvel email de: Jean Dupont.");
    QTRY_VERIFY_WITH_TIMEOUT(boxes.texts().mid(int(before)).contains(notice), 10000);
}

// The same account signs in from a second window: the first says so once, is back at its login
// panel, signs in again with Enter, and its chat window from before goes on working.
void tst_ChatFlow::signedInElsewhereThenSignInAgain()
{
    StandInService service({QStringLiteral("--mail-interval"), QStringLiteral("3600")});
    QVERIFY(service.isReady());
    BoxRecorder boxes;
    const auto signIn = [&](TForm1& form) {
        return signInWindow(form, QStringLiteral("alice@tandril.test"), QStringLiteral("alice123"));
    };
    const QString ended = QString::fromUtf8("Connexion terminée par le serveur");

    TForm1 form(service.clientSettings());
    form.show();
    QVERIFY(signIn(form));
    QVERIFY(pickOnline(form)); // a chat may start
    QTRY_VERIFY(form.ListItems()->FindByEmail("echo@tandril.test"));
    form.ListView1->SetSelectedRow(form.ListItems()->RowOf("echo@tandril.test"));
    form.ListView1DblClick();
    QCOMPARE(form.ChatWindows.size(), std::size_t(1));
    TSwForm* chat = form.ChatWindows.front().second;
    QTRY_VERIFY_WITH_TIMEOUT(chat->session().SessionOpen(), 10000);
    auto* input = chat->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* view = chat->findChild<QTextEdit*>(QStringLiteral("RichEdit1"));
    input->setText(QStringLiteral("avant"));
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(view->toPlainText(), QStringLiteral("avant\navant"), 10000);

    {
        TForm1 elsewhere(service.clientSettings());
        QVERIFY(signIn(elsewhere));
        QTRY_VERIFY_WITH_TIMEOUT(form.LoginPanel->isVisible(), 10000);
    }
    QCOMPARE(boxes.texts().count(ended), 1);
    QVERIFY(form.Button1->isEnabled());
    QVERIFY(!form.StatusCombo->isEnabled());
    QCOMPARE(form.ListItems()->Count(), 0);
    QCOMPARE(form.ChatWindows.size(), std::size_t(1));

    // Enter in the password field signs in again, as the first time.
    QTest::keyClick(form.PassEdit, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(form.StatusCombo->isEnabled(), 20000);
    QVERIFY(!form.LoginPanel->isVisible());
    QTRY_VERIFY(form.ListItems()->FindByEmail("echo@tandril.test"));
    input->setText(QStringLiteral("après"));
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(view->toPlainText().endsWith(QStringLiteral("après\naprès")), 10000);
    QCOMPARE(boxes.texts().count(ended), 1);
}

// Œ, €, ’, «, – and the like are Windows-1252 letters, not ISO 8859-1 ones: they go out as UTF-8
// and show as they were typed or sent, in a chat both ways and in display names both ways.
void tst_ChatFlow::frenchTextBothWays()
{
    StandInService service({QStringLiteral("--no-bots"), QStringLiteral("--log")});
    QVERIFY(service.isReady());
    BoxRecorder boxes;

    TForm1 form(service.clientSettings());
    form.show();
    QVERIFY(signInWindow(form, QStringLiteral("alice@tandril.test"), QStringLiteral("alice123")));
    QVERIFY(pickOnline(form));
    StandInClient bobNs;
    QVERIFY(signInAndSetStatus(service, bobNs, "bob@tandril.test", "bob123", "NLN"));

    // Bob's new name reaches alice's list as he wrote it.
    bobNs.command("REA", "bob@tandril.test Bob%20%C5%93%20%E2%82%AC");
    QVERIFY(bobNs.waitFor("REA "));
    TListItems* items = form.ListItems();
    const QString bobName = QStringLiteral("Bob œ €");
    const auto shownName = [&](const char* email) {
        const int row = items->RowOf(email);
        return row >= 0 ? items->data(items->index(row), Qt::DisplayRole).toString() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(shownName("bob@tandril.test"), bobName, 10000);

    // Bob calls alice; her window answers.
    StandInClient bob;
    QVERIFY(callOnSwitchboard(bobNs, bob, "bob@tandril.test", "alice@tandril.test"));
    QVERIFY(bob.waitFor("JOI alice@tandril.test", 10000));
    QTRY_COMPARE(form.ChatWindows.size(), std::size_t(1));
    TSwForm* chat = form.ChatWindows.front().second;
    QTRY_VERIFY_WITH_TIMEOUT(chat->session().SessionOpen(), 10000);
    auto* input = chat->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* view = chat->findChild<QTextEdit*>(QStringLiteral("RichEdit1"));

    // From Bob: shown whole, nothing lost or taken from the text after a character.
    const QString received = QStringLiteral("Œuvre — 10 € ‘net’, ça va ?");
    bob.payloadCommand("MSG", "N",
                       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" +
                           received.toUtf8());
    QTRY_COMPARE_WITH_TIMEOUT(view->toPlainText(), received, 10000);

    // To Bob: typed, it goes as UTF-8 and shows as typed.
    const QString typed = QStringLiteral("cœur, 5 €, « ok » – fin");
    typeText(input, typed);
    QTest::keyClick(input, Qt::Key_Return);
    const auto message = bob.waitFor("MSG alice@tandril.test", 10000);
    QVERIFY(message);
    QVERIFY2(message->payload.endsWith("\r\n\r\n" + typed.toUtf8()), message->payload.constData());
    QCOMPARE(view->toPlainText(), received + "\n" + typed);

    // Alice's new name goes as UTF-8, Bob is told it, and her own name box shows it.
    const QString newName = QStringLiteral("Zoë Œdipe");
    const QByteArray encoded = "Zo%C3%AB%20%C5%92dipe";
    bobNs.clearEntries();
    form.miChangeNameClick();
    form.ExtraEdit->clear();
    typeText(form.ExtraEdit, newName);
    QTest::keyClick(form.ExtraEdit, Qt::Key_Return);
    QVERIFY(bobNs.waitFor("NLN NLN alice@tandril.test " + encoded, 10000));
    const QRegularExpression sent(QStringLiteral("< REA \\d+ alice@tandril\\.test ") + encoded +
                                  "\n");
    QTRY_VERIFY(sent.match(QString::fromLatin1(service.log())).hasMatch());
    form.miChangeNameClick();
    QCOMPARE(form.ExtraEdit->text(), newName);
}

QTEST_MAIN(tst_ChatFlow)
#include "tst_ChatFlow.moc"
