// SPDX-License-Identifier: GPL-2.0-or-later
// End to end: the real main window signs in to the real stand-in service, through its dispatch
// server, the redirection and the HTTPS login, stays signed in across its challenges, and signs
// in again by itself when the service drops its connection.
#include "StandIn.h"
#include "TestSupport.h"
#include "UNotification.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

class tst_SignInFlow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void signsInAndAnswersChallenges_data();
    void signsInAndAnswersChallenges();
    void wrongPasswordThenSignInAgain();
    void droppedConnectionSignsInAgain();
    void signedInElsewhereShowsTheBox();

private:
    // Types the account and password and presses Enter.
    void signIn(const QString& account, const QString& password)
    {
        m_form->UserEdit->setText(account);
        m_form->PassEdit->setText(password);
        QTest::keyClick(m_form->PassEdit, Qt::Key_Return);
    }

    // The contact list may ask about people who added the user; only error reports count here.
    bool noErrorBoxes() const
    {
        return std::none_of(m_boxes->boxes.begin(), m_boxes->boxes.end(),
                            [](const auto& box) { return box.icon == platform::BoxIcon::Stop; });
    }

    std::unique_ptr<StandInService> m_service;
    std::unique_ptr<BoxRecorder> m_boxes;
    std::unique_ptr<TForm1> m_form;
};

void tst_SignInFlow::init()
{
    // Challenges come only when the test asks for them through the admin channel.
    m_service = std::make_unique<StandInService>(QStringList{
        QStringLiteral("--no-bots"), QStringLiteral("--first-challenge"), QStringLiteral("3600"),
        QStringLiteral("--challenge-interval"), QStringLiteral("3600")});
    QVERIFY(m_service->isReady());
    m_boxes = std::make_unique<BoxRecorder>();
    m_form = std::make_unique<TForm1>(m_service->clientSettings());
}

void tst_SignInFlow::cleanup()
{
    m_form.reset();
    m_boxes.reset();
    m_service.reset();
    platform::SetBusyCursor(false);
}

void tst_SignInFlow::signsInAndAnswersChallenges_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("alice@tandril.test") << QStringLiteral("alice123")
                           << QStringLiteral("Alice Martin");
    QTest::newRow("password with ',' and '%'")
        << QStringLiteral("claire@tandril.test") << QStringLiteral("p,w%d")
        << QStringLiteral("Claire Fontaine");
    QTest::newRow("password with accents")
        << QStringLiteral("elodie@tandril.test") << QString::fromUtf8("été2024")
        << QString::fromUtf8("Élodie Garnier");
    QTest::newRow("login redirected")
        << QStringLiteral("zoe@autre.test") << QStringLiteral("zoe123")
        << QString::fromUtf8("Zoé Bernard");
}

void tst_SignInFlow::signsInAndAnswersChallenges()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, name);
    signIn(account, password);
    // SYN 8 is the last command of the sign-in: the display name came with "USR ... OK".
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Session().TransactionId() > 8, 15000);
    QCOMPARE(QString::fromLatin1(m_form->Session().OwnDisplayName().c_str()), name);
    QVERIFY(m_form->Session().Connected());

    // Challenges asked for one after the other; each is answered with the next id. A wrong
    // answer would end the session, and the service would refuse the next challenge.
    m_form->SendCommand("CHG", "HDN", true);
    const QByteArray challenge = "CHL " + account.toLatin1();
    QTRY_VERIFY(m_service->adminReply("STATUS " + account.toLatin1()) != "OK FLN");
    for (int i = 0; i < 4; ++i) {
        const int before = m_form->Session().TransactionId();
        QVERIFY(m_service->admin(challenge));
        QTRY_VERIFY(m_form->Session().TransactionId() > before);
    }
    QTRY_COMPARE(m_service->adminReply("STATUS " + account.toLatin1()), QByteArray("OK HDN"));
    QVERIFY(m_form->Session().Connected());
    QVERIFY2(noErrorBoxes(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
}

// The service's own refusal text; the same window then signs in with the right password, going
// straight to the login service it already knows.
void tst_SignInFlow::wrongPasswordThenSignInAgain()
{
    signIn(QStringLiteral("bob@tandril.test"), QStringLiteral("not-bob"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_boxes->boxes.empty(), 15000);
    QCOMPARE(m_boxes->texts().first(),
             QString::fromUtf8(
                 "Nom d'utilisateur ou mot de passe incorrect. Vérifiez-les et réessayez."));
    QTRY_VERIFY(m_form->Button1->isEnabled());

    // Whatever else the service says about the failed session is shown once it is over.
    QTRY_VERIFY(!m_form->Session().Connected());
    m_boxes->boxes.clear();
    signIn(QStringLiteral("bob@tandril.test"), QStringLiteral("bob123"));
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Session().TransactionId() > 8 &&
                                 !m_form->Session().OwnDisplayName().empty(),
                             15000);
    QCOMPARE(m_form->Session().OwnDisplayName(), latin1("Bob Léger"));
    QVERIFY(m_form->Session().Connected());
    QVERIFY2(noErrorBoxes(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
}

// The service drops the connection without a word: the window is back, signed in with the
// status the user had, well within three seconds (the first wait made short here), no box.
void tst_SignInFlow::droppedConnectionSignsInAgain()
{
    SessionSettings settings = m_service->clientSettings();
    settings.reconnectDelays = {std::chrono::milliseconds(100)};
    m_form = std::make_unique<TForm1>(settings);
    QVERIFY(
        signInWindow(*m_form, QStringLiteral("alice@tandril.test"), QStringLiteral("alice123")));
    QSignalSpy busy(&m_form->Session(), &NotificationSession::statusConfirmed);
    m_form->StatusCombo->setCurrentIndex(1);
    emit m_form->StatusCombo->activated(1);
    QVERIFY(busy.wait());
    QCOMPARE(m_service->adminReply("STATUS alice@tandril.test"), QByteArray("OK BSY"));
    const std::size_t boxes = m_boxes->boxes.size();

    QSignalSpy lost(&m_form->Session(), &NotificationSession::connectionLost);
    QSignalSpy confirmed(&m_form->Session(), &NotificationSession::statusConfirmed);
    QVERIFY(m_service->admin("CUT alice@tandril.test"));
    QTRY_VERIFY_WITH_TIMEOUT(!confirmed.isEmpty(), 3000);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(m_form->StatusCombo->currentIndex(), 1);
    QVERIFY(m_form->LoginPanel->isHidden());
    QCOMPARE(m_service->adminReply("STATUS alice@tandril.test"), QByteArray("OK BSY"));
    // Not even the unread-mail count, told once at the user's own sign-in.
    QCOMPARE(m_boxes->boxes.size(), boxes);
}

// Another sign-in of the same account: the box as always, and no attempt to take the account
// back.
void tst_SignInFlow::signedInElsewhereShowsTheBox()
{
    QVERIFY(
        signInWindow(*m_form, QStringLiteral("alice@tandril.test"), QStringLiteral("alice123")));
    StandInClient other;
    QVERIFY(::signIn(*m_service, other, "alice@tandril.test", "alice123"));
    QTRY_VERIFY(m_boxes->texts().contains(QString::fromUtf8("Connexion terminée par le serveur")));
    QTRY_VERIFY(m_form->Button1->isEnabled());
    QVERIFY(!m_form->Reconnect().Active());
    QVERIFY(m_form->ListView1->EmptyText().isEmpty());
}

QTEST_MAIN(tst_SignInFlow)
#include "tst_SignInFlow.moc"
