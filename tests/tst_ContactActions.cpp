// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the contact actions and options of the main window: delete, block and unblock of the
// selected contact, the input panel (add a contact, change the display name), the option marks
// and the about box.
#include "ContactsFixture.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

#include "TandrilConfig.h"

namespace {

// The address used as the lookup key in every test; the expected commands below spell it out
// literally, so changing it means changing those strings too.
const char* const Email = "jose@tandril.test";
// The tests append this text as is to the expected ADD BL commands, so the name goes back to the
// server in the same encoded form it came in.
const QByteArray Name = "Jos%C3%A9%20M"; // "José M" as the server sends it

// A connected session with one contact already in the list and selected, which is the state the
// delete, block and unblock actions need.
struct Actions : FormSession
{
    // The bits are the list bits of the contact list tests: 1 FL, 2 AL, 4 BL, 8 RL. Returns false
    // if the connection fails or no item ends up selected, so each test stops at its QVERIFY
    // instead of failing later in a confusing way.
    bool start(int bits)
    {
        if (!connect())
            return false;
        form.AddContactItem(Email, Name.toStdString(), bits);
        // The actions act on the selected row. nothingSelected shows that without a selection they
        // send nothing.
        form.ListView1->SetSelectedRow(form.ListItems()->RowOf(Email));
        return form.SelectedItem().has_value();
    }
};

} // namespace

class tst_ContactActions : public QObject
{
    Q_OBJECT
private slots:
    void remove_data();
    void remove();
    void itemLeavesDuringQuestion_data();
    void itemLeavesDuringQuestion();
    void blockThenUnblock_data();
    void blockThenUnblock();
    void nothingSelected();
    void inputPanel();
    void prefilledAddress_data();
    void prefilledAddress();
    void optionMarks_data();
    void optionMarks();
    void about();
};

// The bits decide the commands. 13 (FL, RL, BL) is already blocked, so only REM FL is sent. 9 (FL,
// RL) adds BL. 3 (FL, AL) is not on RL, so it gets no BL. 11 (FL, AL, RL) gets all three. Ids
// count from 1 in the order the commands are sent.
void tst_ContactActions::remove_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("13: already blocked") << 13 << true << QByteArray("REM 1 FL jose@tandril.test");
    QTest::newRow("9: blocked on the way out")
        << 9 << true << "REM 1 FL jose@tandril.test|ADD 2 BL jose@tandril.test " + Name;
    QTest::newRow("3: not on the reverse list")
        << 3 << true << QByteArray("REM 1 FL jose@tandril.test|REM 2 AL jose@tandril.test");
    QTest::newRow("11: all three") << 11 << true
                                   << "REM 1 FL jose@tandril.test|REM 2 AL jose@tandril.test|"
                                      "ADD 3 BL jose@tandril.test " +
                                          Name;
    // With a No answer nothing is sent and the contact stays in the list.
    QTest::newRow("answered No") << 11 << false << QByteArray();
}

void tst_ContactActions::remove()
{
    QFETCH(int, bits);
    QFETCH(bool, yes);
    QFETCH(QByteArray, sent);

    Actions s;
    QVERIFY(s.start(bits));
    BoxRecorder boxes;
    // One queued answer, for the single confirmation box.
    boxes.answers = {yes ? platform::BoxResult::Yes : platform::BoxResult::No};
    s.form.miDelete->trigger();

    // Exactly one box opens, whatever the answer.
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    const auto& box = boxes.boxes.front();
    QCOMPARE(box.text, std::string("Voulez-vous vraiment supprimer jose@tandril.test\n"
                                   "de votre liste de contacts?"));
    QCOMPARE(box.caption, std::string("Tandril"));
    QVERIFY(box.icon == platform::BoxIcon::Question);
    QVERIFY(box.buttons == platform::BoxButtons::YesNo);
    QVERIFY(box.modality == platform::BoxModality::Ownerless);
    // The commands sent since the last call, joined by "|".
    QCOMPARE(s.sent(), sent);
    // The item is gone exactly when the answer was Yes.
    QCOMPARE(s.item(Email).has_value(), !yes);
}

// The list changes while the question is open: the held item is not touched any more; the
// contact is found again by address, and the commands still go out.
void tst_ContactActions::itemLeavesDuringQuestion_data()
{
    QTest::addColumn<bool>("readded");
    QTest::addColumn<QByteArray>("sent");
    const QByteArray rem = "REM 1 FL jose@tandril.test|REM 2 AL jose@tandril.test";
    QTest::newRow("gone") << false << rem + "|ADD 3 BL jose@tandril.test " + Name;
    // Because the re-added item carries "Pepe", the ADD BL name is read after the answer, not
    // before the box opened.
    QTest::newRow("gone and back renamed") << true << rem + "|ADD 3 BL jose@tandril.test Pepe";
}

void tst_ContactActions::itemLeavesDuringQuestion()
{
    QFETCH(bool, readded);
    QFETCH(QByteArray, sent);

    Actions s;
    QVERIFY(s.start(11));
    s.form.AddContactItem("other@tandril.test", "Other", 11);
    BoxRecorder boxes;
    // This runs while the box is open. It replaces every item, so any item reference held from
    // before the question would be stale.
    boxes.whileOpen = [&](const platform::MessageBoxRequest&) {
        s.form.Session().Contacts().Clear();
        if (readded)
            s.form.AddContactItem(Email, "Pepe", 11);
        s.form.AddContactItem("other@tandril.test", "Other", 11);
    };
    s.form.miDelete->trigger();
    QCOMPARE(s.sent(), sent);
    QVERIFY(!s.item(Email));
    QVERIFY(s.item("other@tandril.test"));
    // Only the other contact remains. The deleted address is gone even when it was re-added during
    // the question.
    QCOMPARE(s.form.ListItems()->Count(), 1);
}

void tst_ContactActions::blockThenUnblock_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("blocked");
    QTest::addColumn<int>("unblocked");
    // 11 (FL, AL, RL) blocks to 13 and unblocks back to 11. 3 (FL, AL) goes to 5 and back to 3. 9
    // (FL, RL) blocks to 13, but unblocking adds AL and gives 11 rather than 9.
    QTest::newRow("11") << 11 << 13 << 11;
    QTest::newRow("3: not on the reverse list") << 3 << 5 << 3;
    QTest::newRow("9: not on the allow list") << 9 << 13 << 11;
}

void tst_ContactActions::blockThenUnblock()
{
    QFETCH(int, bits);
    QFETCH(int, blocked);
    QFETCH(int, unblocked);

    Actions s;
    QVERIFY(s.start(bits));
    const auto item = [&] { return s.item(Email); };
    // Kept so the test can check that block followed by unblock leaves the icon unchanged.
    const int icon = item()->ImageIndex;
    const auto colour = [&] {
        // Row 0, because the list holds only this contact.
        return s.form.ListView1->model()->index(0, 0).data(Qt::ForegroundRole);
    };

    s.form.miBlock->trigger();
    // Every row expects the same two commands, even 9, where AL is not set.
    QCOMPARE(s.sent(), "REM 1 AL jose@tandril.test|ADD 2 BL jose@tandril.test " + Name);
    QCOMPARE(item()->Data, blocked);
    QCOMPARE(fromL1(item()->SubItems[2]), QStringLiteral("[Bloqué]"));
    QCOMPARE(colour().value<QColor>(), QColor(255, 0, 0));

    s.form.miUnblock->trigger();
    // Ids go on at 3 and 4, because sent() does not restart them.
    QCOMPARE(s.sent(), "REM 3 BL jose@tandril.test|ADD 4 AL jose@tandril.test " + Name);
    QCOMPARE(item()->Data, unblocked);
    QCOMPARE(fromL1(item()->SubItems[2]), QStringLiteral("[Non Bloqué]"));
    // Not red means either no foreground colour at all or a different one.
    QVERIFY(!colour().isValid() || colour().value<QColor>() != QColor(255, 0, 0));
    QCOMPARE(item()->ImageIndex, icon);
}

void tst_ContactActions::nothingSelected()
{
    Actions s;
    QVERIFY(s.start(11));
    // A row of -1 clears the selection.
    s.form.ListView1->SetSelectedRow(-1);
    BoxRecorder boxes;
    for (QAction* action : {s.form.miDelete, s.form.miBlock, s.form.miUnblock})
        action->trigger();
    QCOMPARE(s.sent(), QByteArray());
    QVERIFY(boxes.boxes.empty());
    // The bits are left untouched by all three actions.
    QCOMPARE(s.item(Email)->Data, 11);
}

// Escape empties the box and sends nothing; Enter hides the panel and runs the action it was
// opened for, leaving the text in the box; each opening sets label and text anew.
void tst_ContactActions::inputPanel()
{
    Actions s;
    QVERIFY(s.start(11));
    // The name as the user set it before.
    s.form.Session().ChangeDisplayName(latin1("José M"));
    // Drops the REA that the line above sent, so the later checks see only what the panel sends.
    s.sent();
    // Ids restart at 1: the two ADD lines use 1 and 2, and the later REA uses 3.
    s.restartIds(1);
    s.form.miAddUser->setEnabled(true);
    s.form.miChangeName->setEnabled(true);
    // The focus and visibility checks need a shown window.
    s.form.show();
    QLineEdit* edit = s.form.ExtraEdit;
    // The add panel is prefilled with "@" followed by the configured mail domain.
    const QString atDomain = QStringLiteral("@") + QString::fromLatin1(tandril::config::MailDomain);

    s.form.miAddUser->trigger();
    QVERIFY(s.form.ExtraPanel->isVisible());
    QCOMPARE(s.form.ExtraLabel->text(), QStringLiteral("Contact à ajouter:"));
    QCOMPARE(edit->text(), atDomain);
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!s.form.ExtraPanel->isVisible());
    QCOMPARE(edit->text(), atDomain);
    const QByteArray domain = atDomain.toLatin1();
    // Return with only the prefill runs the add with "@domain" as both the address and the name,
    // once on FL and once on AL.
    QCOMPARE(s.sent(), "ADD 1 FL " + domain + " " + domain + "|ADD 2 AL " + domain + " " + domain);

    s.form.miChangeName->trigger();
    QCOMPARE(s.form.ExtraLabel->text(), QStringLiteral("Votre pseudo:"));
    // Each opening shows the user's own display name again.
    QCOMPARE(edit->text(), QStringLiteral("José M"));
    QTest::keyClicks(edit, "x");
    QCOMPARE(edit->text(), QStringLiteral("José Mx"));
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!s.form.ExtraPanel->isVisible());
    // Escape discards the typed "x" along with everything else in the box.
    QCOMPARE(edit->text(), QString());
    QCOMPARE(s.sent(), QByteArray());

    s.form.miChangeName->trigger();
    // Reopening restores the stored name, not the empty box that Escape left.
    QCOMPARE(edit->text(), QStringLiteral("José M"));
    QTest::keyClicks(edit, "!");
    // Key_Enter confirms the same way Return does.
    QTest::keyClick(edit, Qt::Key_Enter);
    QVERIFY(!s.form.ExtraPanel->isVisible());
    // In the encoding, "!" becomes %21, é becomes %C3%A9 and the space becomes %20.
    QCOMPARE(s.sent(), QByteArray("REA 3 me@tandril.test Jos%C3%A9%20M%21"));
    QCOMPARE(s.form.Session().OwnDisplayName(), latin1("José M!"));
    QCOMPARE(edit->text(), QStringLiteral("José M!"));
}

void tst_ContactActions::prefilledAddress_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("typed");

    // The name typed in front of the prefilled domain, whichever way the focus came.
    QTest::newRow("user name, focus at start") << "UserEdit"
                                               << "start"
                                               << "alice@";
    QTest::newRow("user name, back by Shift+Tab") << "UserEdit"
                                                  << "backtab"
                                                  << "alice@";
    QTest::newRow("contact, panel shown") << "ExtraEdit"
                                          << "start"
                                          << "alice@";
    QTest::newRow("contact, reached by Tab") << "ExtraEdit"
                                             << "tab"
                                             << "alice@";
    QTest::newRow("contact, shown again after Escape") << "ExtraEdit"
                                                       << "reopen"
                                                       << "alice@";
    // Once the user moves the cursor, it stays where they put it.
    QTest::newRow("user name, moved to the end") << "UserEdit"
                                                 << "end"
                                                 << "@alice";
    QTest::newRow("contact, moved to the end") << "ExtraEdit"
                                               << "end"
                                               << "@alice";
    QTest::newRow("user name, all selected") << "UserEdit"
                                             << "select"
                                             << "alice";
}

// Typing "alice" into the prefilled "@" and domain, on the real window with keys.
void tst_ContactActions::prefilledAddress()
{
    QFETCH(QString, field);
    QFETCH(QString, focus);
    QFETCH(QString, typed);

    // A plain window with no session: only the edits' key handling is under test.
    TForm1 form;
    form.show();
    form.activateWindow();
    // Key focus needs an active window, so the test waits for it before clicking keys.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* edit = form.findChild<QLineEdit*>(field);
    QVERIFY(edit);
    const QString domain = QString::fromLatin1(tandril::config::MailDomain);
    // ExtraEdit exists only inside the panel, and the add item opens that panel.
    if (field == "ExtraEdit") {
        form.miAddUser->setEnabled(true);
        form.miAddUser->trigger();
        QVERIFY(form.ExtraPanel->isVisible());
    }
    QTRY_VERIFY(edit->hasFocus());

    // Tab to the password field, then Shift+Tab back into the user name field.
    if (focus == "backtab") {
        QTest::keyClick(edit, Qt::Key_Tab);
        QTRY_VERIFY(form.PassEdit->hasFocus());
        QTest::keyClick(form.PassEdit, Qt::Key_Backtab);
    } else if (focus == "tab") {
        // Tab from Button2 lands on ExtraEdit.
        form.Button2->setFocus();
        QTRY_VERIFY(form.Button2->hasFocus());
        QTest::keyClick(form.Button2, Qt::Key_Tab); // the disabled status selector is passed
    } else if (focus == "reopen") {
        // Typing "bob" then pressing Escape empties the box; the trigger below must bring the
        // prefill back.
        QTest::keyClicks(edit, "bob");
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!form.ExtraPanel->isVisible());
        form.miAddUser->trigger();
    } else if (focus == "end") {
        QTest::keyClick(edit, Qt::Key_End);
    } else if (focus == "select") {
        // End followed by Shift+Home selects the whole text, so typing replaces it.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
    }
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClicks(edit, "alice");
    // For example, "alice@" becomes "alice@" followed by the domain.
    QCOMPARE(edit->text(), QString(typed).replace("@", "@" + domain));
}

void tst_ContactActions::optionMarks_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("atStart");
    // Only the taskbar flash starts checked.
    QTest::newRow("taskbar flash") << "miFlash" << true;
    QTest::newRow("pop-up") << "miPopUp" << false;
    QTest::newRow("new mail") << "miNewMail" << false;
}

// One click (as a menu click triggers the item) inverts the mark once.
void tst_ContactActions::optionMarks()
{
    QFETCH(QString, option);
    QFETCH(bool, atStart);
    TForm1 form;
    // Found by object name, so the data rows must match the actions' names.
    auto* action = form.findChild<QAction*>(option);
    QVERIFY(action);
    QCOMPARE(action->isChecked(), atStart);
    // trigger() toggles a checkable action, just as a menu click does.
    action->trigger();
    QCOMPARE(action->isChecked(), !atStart);
    action->trigger();
    QCOMPARE(action->isChecked(), atStart);
}

void tst_ContactActions::about()
{
    TForm1 form;
    form.show();
    BoxRecorder boxes;
    form.miAbout->trigger();
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    const auto& box = boxes.boxes.front();
    QCOMPARE(box.caption, std::string("A Propos de Tandril Fr"));
    QVERIFY(box.icon == platform::BoxIcon::Information);
    QVERIFY(box.buttons == platform::BoxButtons::Ok);
    QVERIFY(box.modality == platform::BoxModality::Ownerless);
    const QString text = boxes.texts().front();
    // The actual text is put into the failure message.
    QVERIFY2(text.startsWith(QStringLiteral("Tandril 0.61")), qPrintable(text));
    // The text must have at least four lines and contain a tab.
    QVERIFY(text.count(QLatin1Char('\n')) >= 3);
    QVERIFY(text.contains(QLatin1Char('\t')));
    // Focus comes back to the list once the box is gone; QTRY retries while events are processed.
    QTRY_VERIFY(form.ListView1->hasFocus());
}

// Creates the application and runs every slot, once per data row where a slot has data. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_ContactActions)
#include "tst_ContactActions.moc"
