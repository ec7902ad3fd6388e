// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the mail notices: which payload lines of the notification connection show a box, with
// which text, and notices that arrive while a box is open.
#include "ContactsFixture.h"

#include <QtTest>

class tst_MailNotices : public QObject
{
    Q_OBJECT
private slots:
    void notices_data();
    void notices();
    void payloadOnTheWire();
    void noticesWaitWhileBoxesOpen();
};

void tst_MailNotices::notices_data()
{
    QTest::addColumn<QByteArray>("line");  // as the reader hands it over, bytes
    QTest::addColumn<bool>("newMail");     // the option "&Signaler la réception d'un email"
    QTest::addColumn<QByteArray>("shown"); // Latin-1 bytes; empty: no box

    const QByteArray received = latin1("Vous avez reçu un nouvel email de: ").c_str();
    QTest::newRow("no unread") << QByteArray("Inbox-Unread: 0") << true << QByteArray();
    QTest::newRow("three unread") << QByteArray("Inbox-Unread: 3") << false
                                  << QByteArray("Vous avez 3 email(s) non-lu(s).");
    QTest::newRow("count as text") << QByteArray("Inbox-Unread: 03") << false
                                   << QByteArray("Vous avez 03 email(s) non-lu(s).");
    QTest::newRow("count missing")
        << QByteArray("Inbox-Unread:") << false << QByteArray("Vous avez  email(s) non-lu(s).");
    QTest::newRow("other Inb line") << QByteArray("Inbox-URL: /x") << true << QByteArray();
    QTest::newRow("longer first word") << QByteArray("Inbox-Unreadx: 3") << true << QByteArray();
    QTest::newRow("sender") << QByteArray("From: Jean Dupont") << true << received + "Jean Dupont.";
    QTest::newRow("sender, option off") << QByteArray("From: Jean Dupont") << false << QByteArray();
    QTest::newRow("other Fro line") << QByteArray("From-Addr: x") << true << QByteArray();
    QTest::newRow("other Fro line, option off")
        << QByteArray("From-Addr: x") << false << QByteArray();
    QTest::newRow("leading space kept") << QByteArray("From:  X") << true << received + " X.";
    QTest::newRow("trailing spaces kept") << QByteArray("From: X  ") << true << received + "X  .";
    QTest::newRow("no space after colon") << QByteArray("From:X") << true << QByteArray();
    QTest::newRow("nothing after From:") << QByteArray("From:") << true << received + ".";
    QTest::newRow("UTF-8 sender as bytes")
        << QByteArray("From: Ren\xc3\xa9") << true << received + "Ren\xc3\xa9.";
    QTest::newRow("percent not decoded")
        << QByteArray("From: a%20b") << true << received + "a%20b.";
}

void tst_MailNotices::notices()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, newMail);
    QFETCH(QByteArray, shown);

    FormSession s;
    QVERIFY(s.connect());
    s.form.miNewMail->setChecked(newMail);
    BoxRecorder boxes;
    s.form.ProcessLine(line.toStdString());
    QCOMPARE(int(boxes.boxes.size()), shown.isEmpty() ? 0 : 1);
    QCOMPARE(s.sent(), QByteArray());
    if (shown.isEmpty())
        return;
    const auto& box = boxes.boxes.front();
    QCOMPARE(QByteArray::fromStdString(box.text), shown);
    QCOMPARE(box.caption, std::string("Tandril"));
    QVERIFY(box.icon == platform::BoxIcon::Information);
    QVERIFY(box.buttons == platform::BoxButtons::Ok);
    QVERIFY(box.modality == platform::BoxModality::ApplicationModal);
}

// The two kinds of payload as the server sends them; the new-mail notice arrives while the
// unread-count box is still open and waits for it to be closed.
void tst_MailNotices::payloadOnTheWire()
{
    FormSession s;
    QVERIFY(s.connect());
    s.form.miNewMail->setChecked(true);
    BoxRecorder boxes(BoxRecorder::Answer::Held);
    const QByteArray initial = "MIME-Version: 1.0\r\n"
                               "Content-Type: text/x-msmsgsinitialemailnotification; "
                               "charset=UTF-8\r\n\r\n"
                               "Inbox-Unread: 2\r\nFolders-Unread: 0\r\nInbox-URL: /cgi-bin/x\r\n"
                               "Folders-URL: /cgi-bin/y\r\nPost-URL: http://127.0.0.1/\r\n\r\n";
    const QByteArray arrived = "MIME-Version: 1.0\r\n"
                               "Content-Type: text/x-msmsgsemailnotification; charset=UTF-8\r\n\r\n"
                               "From: Jean Dupont\r\nMessage-URL: /x\r\nPost-URL: /y\r\n"
                               "Subject: Bonjour\r\nDest-Folder: ACTIVE\r\n"
                               "From-Addr: jean@example.test\r\nid: 2\r\n\r\n";
    const auto msg = [](const QByteArray& payload) {
        return "MSG Hotmail Hotmail " + QByteArray::number(payload.size()) + "\r\n" + payload;
    };
    s.server.send(msg(initial));
    QTRY_COMPARE(boxes.boxes.size(), std::size_t(1));
    s.server.send(msg(arrived));
    QTRY_COMPARE(platform::WaitingBoxes(), std::size_t(1));
    QCOMPARE(boxes.boxes.size(), std::size_t(1)); // the first box is still open
    boxes.answer(0);
    QCOMPARE(boxes.boxes.size(), std::size_t(2));
    boxes.answer(1);
    QCOMPARE(boxes.texts(),
             QStringList({QStringLiteral("Vous avez 2 email(s) non-lu(s)."),
                          QStringLiteral("Vous avez reçu un nouvel email de: Jean Dupont.")}));
    QCOMPARE(s.sent(), QByteArray());
}

// A server that sends notices while none is answered: one box opens and the others wait in
// line, each counted as open, so the session reads only up to the limit; the rest of the input
// waits unread, and each answer lets one more in; every notice is shown in order at last.
void tst_MailNotices::noticesWaitWhileBoxesOpen()
{
    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes(BoxRecorder::Answer::Held);
    const int limit = NotificationSession::MaxOpenPrompts;
    const int lines = limit + 20;
    QByteArray notices;
    for (int n = 1; n <= lines; ++n)
        notices += "Inbox-Unread: " + QByteArray::number(n) + "\r\n";
    s.server.send(notices);
    QTRY_COMPARE(int(platform::WaitingBoxes()), limit - 1);
    // The input waits whatever the turns of the event loop bring.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    QCOMPARE(int(platform::WaitingBoxes()), limit - 1);
    QCOMPARE(int(boxes.boxes.size()), 1);
    QCOMPARE(s.form.Session().OpenPrompts(), limit);

    boxes.answer(0);
    QCOMPARE(int(boxes.boxes.size()), 2);
    QTRY_COMPARE(int(platform::WaitingBoxes()), limit - 1);
    QCOMPARE(s.form.Session().OpenPrompts(), limit);

    // From now on every box is answered like a user, later in the event loop.
    boxes.mode = BoxRecorder::Answer::Later;
    boxes.answerAll();
    QTRY_COMPARE(int(boxes.boxes.size()), lines);
    QTRY_COMPARE(boxes.open, 0);
    QCOMPARE(s.form.Session().OpenPrompts(), 0);
    QStringList expected;
    for (int n = 1; n <= lines; ++n)
        expected << QStringLiteral("Vous avez %1 email(s) non-lu(s).").arg(n);
    QCOMPARE(boxes.texts(), expected);
    QCOMPARE(s.sent(), QByteArray());
}

QTEST_MAIN(tst_MailNotices)
#include "tst_MailNotices.moc"
