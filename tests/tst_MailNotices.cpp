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
    void noticesTrickledWhileBoxesOpen();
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
// unread-count box is still open and opens its own box on top of it.
void tst_MailNotices::payloadOnTheWire()
{
    FormSession s;
    QVERIFY(s.connect());
    s.form.miNewMail->setChecked(true);
    BoxRecorder boxes;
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
    boxes.whileOpen = [&](const platform::MessageBoxRequest&) {
        if (boxes.boxes.size() == 1) {
            s.server.send(msg(arrived));
            QVERIFY(QTest::qWaitFor([&] { return boxes.boxes.size() == 2; }));
            QCOMPARE(boxes.open, 1); // the first box is still open
        }
    };
    s.server.send(msg(initial));
    QTRY_COMPARE(boxes.boxes.size(), std::size_t(2));
    QCOMPARE(boxes.texts(),
             QStringList({QStringLiteral("Vous avez 2 email(s) non-lu(s)."),
                          QStringLiteral("Vous avez reçu un nouvel email de: Jean Dupont.")}));
    QCOMPARE(s.sent(), QByteArray());
}

// A server that sends one notice after another while none is answered: the boxes stack only up
// to the limit, the rest of the input waits unread, and every notice is shown in order at last.
void tst_MailNotices::noticesTrickledWhileBoxesOpen()
{
    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes;
    const int lines = NotificationSession::MaxNestedLoops + 20;
    const auto notice = [](int n) { return "Inbox-Unread: " + QByteArray::number(n) + "\r\n"; };
    // The session's connection to the server.
    QTcpSocket* socket = nullptr;
    for (TClientSocket* candidate : s.form.findChildren<TClientSocket*>())
        if (candidate->Active())
            socket = candidate->qtSocket();
    QVERIFY(socket);
    int sent = 1;
    int deepest = 0;
    bool release = false;
    boxes.whileOpen = [&](const platform::MessageBoxRequest&) {
        deepest = std::max(deepest, boxes.open);
        if (release)
            return;
        const int depth = boxes.open;
        if (sent == lines) { // never reached once the limit holds
            release = true;
            return;
        }
        s.server.send(notice(++sent));
        // The next notice either opens a box on top of this one, or comes in and is left unread:
        // the read event the socket raises for it is delivered within the next turns.
        QVERIFY(QTest::qWaitFor([&] { return deepest > depth || socket->bytesAvailable() > 0; }));
        for (int turn = 0; turn < 3 && deepest == depth; ++turn)
            QCoreApplication::processEvents();
        // From now on every box is answered at once; the rest of the notices come in one go.
        release = true;
        QByteArray rest;
        while (sent < lines)
            rest += notice(++sent);
        s.server.send(rest);
    };
    s.server.send(notice(1));
    QTRY_COMPARE(int(boxes.boxes.size()), lines);
    QCOMPARE(deepest, NotificationSession::MaxNestedLoops);
    QStringList expected;
    for (int n = 1; n <= lines; ++n)
        expected << QStringLiteral("Vous avez %1 email(s) non-lu(s).").arg(n);
    QCOMPARE(boxes.texts(), expected);
    QCOMPARE(s.sent(), QByteArray());
}

QTEST_MAIN(tst_MailNotices)
#include "tst_MailNotices.moc"
