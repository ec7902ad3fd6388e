// SPDX-License-Identifier: GPL-2.0-or-later
// End to end: real main windows signed in to the real stand-in service see each other's status
// changes, and a reverse-list addition asks the user, whose answer goes to the service.
#include "StandIn.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "platform/TListView.h"
#include "support/TraceCapture.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

class tst_ContactsFlow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void statusChangesSeenByTheOther();
    void reverseAdditionAsks_data();
    void reverseAdditionAsks();
    void deletedAndReAddedCanChat();

private:
    // Signs a new window in and waits for the list and the first status confirmation.
    std::unique_ptr<TForm1> signIn(const QString& account, const QString& password)
    {
        auto form = std::make_unique<TForm1>(m_service->clientSettings());
        if (!signInWindow(*form, account, password))
            return nullptr;
        return form;
    }

    // A pick in the status selector, as the user makes it.
    static void pick(TForm1& form, int index)
    {
        form.StatusCombo->setCurrentIndex(index);
        emit form.StatusCombo->activated(index);
    }

    static bool shows(TForm1& form, const char* email, int icon, const char* text)
    {
        const std::optional<TListItem> item = form.ListItems()->FindByEmail(email);
        return item && item->ImageIndex == icon && item->SubItems[1] == latin1(text);
    }

    // The Yes/No questions asked so far (the unread-mail notice at sign-in is not one), as UTF-8.
    QStringList questions() const
    {
        QStringList texts;
        for (const auto& box : m_boxes->boxes)
            if (box.buttons == platform::BoxButtons::YesNo)
                texts << QString::fromLatin1(box.text.data(), qsizetype(box.text.size()));
        return texts;
    }

    static QString fromL1Caption(const std::optional<TListItem>& item)
    {
        return QString::fromLatin1(item->Caption.c_str());
    }

    std::unique_ptr<StandInService> m_service;
    std::unique_ptr<BoxRecorder> m_boxes;
};

void tst_ContactsFlow::init()
{
    m_service = std::make_unique<StandInService>(QStringList{QStringLiteral("--no-bots")});
    QVERIFY(m_service->isReady());
    m_boxes = std::make_unique<BoxRecorder>();
}

void tst_ContactsFlow::cleanup()
{
    m_boxes.reset();
    m_service.reset();
    platform::SetBusyCursor(false);
}

void tst_ContactsFlow::statusChangesSeenByTheOther()
{
    const TraceCapture trace;
    auto alice = signIn(QStringLiteral("alice@tandril.test"), QStringLiteral("alice123"));
    QVERIFY(alice);
    auto bob = signIn(QStringLiteral("bob@tandril.test"), QStringLiteral("bob123"));
    QVERIFY(bob);
    for (TForm1* form : {alice.get(), bob.get()}) {
        QCOMPARE(form->StatusCombo->currentIndex(), 7); // signed in as "Invisible"
        QVERIFY(form->LoginPanel->isHidden());
        QVERIFY(form->miAddUser->isEnabled());
        QVERIFY(!platform::IsBusyCursor());
    }
    QVERIFY(shows(*alice, "bob@tandril.test", 5, "Etat: Hors ligne"));
    QCOMPARE(alice->ListItems()->FindByEmail("bob@tandril.test")->Data, 11);
    QCOMPARE(alice->ListItems()->FindByEmail("denis@tandril.test")->Data & 4, 4);

    pick(*bob, 0);
    QTRY_VERIFY_WITH_TIMEOUT(shows(*alice, "bob@tandril.test", 0, "Etat: En ligne"), 10000);
    QCOMPARE(bob->StatusCombo->currentIndex(), 0);
    pick(*bob, 1);
    QTRY_VERIFY_WITH_TIMEOUT(shows(*alice, "bob@tandril.test", 1, "Etat: Occupé"), 10000);
    pick(*alice, 4);
    QTRY_VERIFY_WITH_TIMEOUT(shows(*bob, "alice@tandril.test", 2, "Etat: Absent"), 10000);
    pick(*bob, 7);
    QTRY_VERIFY_WITH_TIMEOUT(shows(*alice, "bob@tandril.test", 5, "Etat: Hors ligne"), 10000);
    QTRY_COMPARE(bob->StatusCombo->currentIndex(), 7);

    // Online contacts go first: bob is back on top of alice's list once online.
    pick(*bob, 0);
    QTRY_VERIFY_WITH_TIMEOUT(shows(*alice, "bob@tandril.test", 0, "Etat: En ligne"), 10000);
    QTRY_COMPARE(alice->ListItems()->Item(0)->SubItems[0], std::string("bob@tandril.test"));

    // On the wire: each status with the client id (two after the lists, five picks), and the
    // sign-off without a transaction id.
    const QStringList statuses = trace.lines().filter(QStringLiteral(">> CHG "));
    QCOMPARE(statuses.size(), 7);
    const QRegularExpression withId(QStringLiteral("^ClientSocket2 >> CHG \\d+ [A-Z]{3} 0$"));
    for (const QString& line : statuses)
        QVERIFY2(withId.match(line).hasMatch(), qPrintable(line));
    bob->close();
    QTRY_VERIFY_WITH_TIMEOUT(shows(*alice, "bob@tandril.test", 5, "Etat: Hors ligne"), 10000);
    QCOMPARE(trace.lines().filter(QStringLiteral(">> OUT")),
             QStringList{QStringLiteral("ClientSocket2 >> OUT")});
}

void tst_ContactsFlow::reverseAdditionAsks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// Zoé, who is not in alice's list, adds her. Yes puts Zoé on alice's forward and allow lists
// (Zoé is told, and sees alice's presence); No blocks her (she sees nothing).
void tst_ContactsFlow::reverseAdditionAsks()
{
    QFETCH(bool, yes);
    // The first question comes during alice's sign-in (Gaston has her in his list).
    m_boxes->answers = {platform::BoxResult::Yes,
                        yes ? platform::BoxResult::Yes : platform::BoxResult::No};
    auto alice = signIn(QStringLiteral("alice@tandril.test"), QStringLiteral("alice123"));
    QVERIFY(alice);
    QCOMPARE(questions().size(), 1);
    QVERIFY(alice->ListItems()->FindByEmail("gaston@tandril.test"));

    StandInClient zoe;
    QVERIFY(signInAndSetStatus(*m_service, zoe, "zoe@autre.test", "zoe123", "NLN"));
    zoe.command("ADD", "FL alice@tandril.test Alice");
    QTRY_COMPARE_WITH_TIMEOUT(questions().size(), 2, 10000);
    QCOMPARE(questions().last(),
             QString::fromUtf8("zoe@autre.test (Zoé Bernard) vous a ajouté à sa liste de "
                               "contacts.\nVoulez-vous l'ajouter à votre liste?"));

    std::optional<TListItem> item;
    if (yes) {
        QTRY_VERIFY((item = alice->ListItems()->FindByEmail("zoe@autre.test")));
        QCOMPARE(item->Data, 11);
        QCOMPARE(fromL1Caption(item), QString::fromUtf8("Zoé Bernard"));
        QVERIFY(zoe.waitFor("ADD 0 RL"));
    } else {
        QVERIFY(!alice->ListItems()->FindByEmail("zoe@autre.test"));
    }

    QVERIFY(pickOnline(*alice));
    if (yes) {
        QVERIFY(zoe.waitFor("NLN NLN alice@tandril.test"));
        // Zoé goes away; alice's item follows.
        zoe.command("CHG", "AWY");
        QTRY_VERIFY_WITH_TIMEOUT(shows(*alice, "zoe@autre.test", 2, "Etat: Absent"), 10000);
    } else {
        // Neither told of being added nor shown alice's presence.
        for (const QByteArray& line : zoe.linesBeforePong())
            QVERIFY2(!line.startsWith("NLN") && !line.startsWith("ADD 0 RL"), line.constData());
    }
}

// Deleting Bob, who has alice in his list, blocks him; adding him again takes him off the block
// list first (the service keeps the allow and block lists apart), so he can call her again. He
// is still in her reverse list: the new item shows his presence at once.
void tst_ContactsFlow::deletedAndReAddedCanChat()
{
    auto alice = signIn(QStringLiteral("alice@tandril.test"), QStringLiteral("alice123"));
    QVERIFY(alice);
    QVERIFY(pickOnline(*alice));
    StandInClient bobNs;
    QVERIFY(signInAndSetStatus(*m_service, bobNs, "bob@tandril.test", "bob123", "NLN"));

    NotificationSession& session = alice->Session();
    session.DeleteContact("bob@tandril.test");
    QVERIFY(!session.Contacts().Find("bob@tandril.test"));
    QVERIFY(session.OnBlockList("bob@tandril.test"));
    session.AddContact("bob@tandril.test");
    QTRY_VERIFY_WITH_TIMEOUT(session.Contacts().Find("bob@tandril.test"), 10000);
    QVERIFY(!session.OnBlockList("bob@tandril.test"));
    QCOMPARE(session.Contacts().Find("bob@tandril.test")->lists, 11);
    QTRY_VERIFY_WITH_TIMEOUT(shows(*alice, "bob@tandril.test", 0, "Etat: En ligne"), 10000);

    // Bob calls alice on a switchboard: the service rings her, and her window answers.
    StandInClient bob;
    QVERIFY(callOnSwitchboard(bobNs, bob, "bob@tandril.test", "alice@tandril.test"));
    const auto called = bob.waitFor("CAL");
    QVERIFY(called);
    QVERIFY2(called->line.startsWith("CAL 2 RINGING "), called->line.constData());
    QVERIFY(bob.waitFor("JOI alice@tandril.test", 10000));
}

QTEST_MAIN(tst_ContactsFlow)
#include "tst_ContactsFlow.moc"
