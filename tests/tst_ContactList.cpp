// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the main window's contact list: list lines, presence, list changes, the reverse-add
// question, the list view (order, colours, menu, hint) and the status selector.
#include "ContactsFixture.h"
#include "platform/Contrast.h"
#include "platform/TImageList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QScopeGuard>
#include <QTcpServer>
#include <QToolTip>
#include <QtTest>

#include <memory>

class tst_ContactList : public QObject
{
    Q_OBJECT
private slots:
    void lstCombinations_data();
    void lstCombinations();
    void synCountsDown_data();
    void synCountsDown();
    void malformedLinesApplyNothing_data();
    void malformedLinesApplyNothing();
    void presenceCodes_data();
    void presenceCodes();
    void chgConfirmsStatus_data();
    void chgConfirmsStatus();
    void statusPicks_data();
    void statusPicks();
    void arrowKeysSendOneChangeEach();
    void listChanges();
    void reverseAddQuestion_data();
    void reverseAddQuestion();
    void reentrantLinesWhileAsking();
    void questionsOneAtATime();
    void goneQuestionsLeaveTheQueue_data();
    void goneQuestionsLeaveTheQueue();
    void sessionBoxes_data();
    void sessionBoxes();
    void answerAfterWindowGone();
    void addContactAndChangeName();
    void sortOrder_data();
    void sortOrder();
    void viewOrderAndColours();
    void darkPalette();
    void contactMenu_data();
    void contactMenu();
    void hintFollowsPointer();
};

namespace {

const char* const Email = "jose@tandril.test";
const char* const Name = "Jos%C3%A9%20M";

std::string lst(const char* email, const char* name, int bits)
{
    return std::string("LST ") + email + " " + name + " " + std::to_string(bits) + " 0";
}

// A picture of the image list drawn for a background and over it, as the status selector and
// the list view show it.
QImage backed(int image, const QColor& background)
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(background);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, TImageList::pixmap(image, 1.0, background));
    return picture;
}

// Whether a 16 x 16 picture appears anywhere in a shot.
bool shows(const QImage& shot, const QImage& picture)
{
    const QImage image = shot.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y + 16 <= image.height(); ++y)
        for (int x = 0; x + 16 <= image.width(); ++x)
            if (image.copy(x, y, 16, 16) == picture)
                return true;
    return false;
}

} // namespace

// What one list line does for each of the sixteen combinations of list bits. A question is
// answered No, which sends "ADD BL".
void tst_ContactList::lstCombinations_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("icon"); // -1: no item
    QTest::addColumn<QString>("listText");
    QTest::addColumn<bool>("red");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("askedAtId"); // transaction id when the question opened; 0: none

    const QString notTheirs = QStringLiteral("-- Vous n'êtes pas dans cette liste de contacts --");
    const QByteArray addAl = "ADD 1 AL jose@tandril.test Jos%C3%A9%20M";
    const QByteArray remAl = "REM 1 AL jose@tandril.test";
    const QByteArray addBl1 = "ADD 1 BL jose@tandril.test Jos%C3%A9%20M";
    const QByteArray addBl2 = "ADD 2 BL jose@tandril.test Jos%C3%A9%20M";
    QTest::newRow("none") << 0 << -1 << QString() << false << QByteArray() << 0;
    QTest::newRow("AL") << 2 << -1 << QString() << false << remAl << 0;
    QTest::newRow("BL") << 4 << -1 << QString() << false << QByteArray("REM 1 BL jose@tandril.test")
                        << 0;
    QTest::newRow("AL BL") << 6 << -1 << QString() << false
                           << QByteArray("REM 1 AL jose@tandril.test|REM 2 BL jose@tandril.test")
                           << 0;
    QTest::newRow("RL") << 8 << -1 << QString() << false << addBl1 << 1;
    QTest::newRow("RL AL") << 10 << -1 << QString() << false << remAl + "|" + addBl2 << 2;
    QTest::newRow("RL BL") << 12 << -1 << QString() << false << QByteArray() << 0;
    QTest::newRow("RL AL BL") << 14 << -1 << QString() << false << remAl << 0;
    QTest::newRow("FL") << 1 << 7 << notTheirs << false << addAl << 0;
    QTest::newRow("FL AL") << 3 << 7 << notTheirs << false << QByteArray() << 0;
    QTest::newRow("FL BL") << 5 << 7 << notTheirs << true << QByteArray() << 0;
    QTest::newRow("FL AL BL") << 7 << 7 << notTheirs << true << QByteArray() << 0;
    QTest::newRow("FL RL") << 9 << 5 << QStringLiteral("[Pas Bloqué]") << false << addAl << 0;
    QTest::newRow("FL RL AL") << 11 << 5 << QStringLiteral("[Pas Bloqué]") << false << QByteArray()
                              << 0;
    QTest::newRow("FL RL BL") << 13 << 5 << QStringLiteral("[Bloqué]") << true << QByteArray() << 0;
    QTest::newRow("FL RL AL BL") << 15 << 5 << QStringLiteral("[Bloqué]") << true << QByteArray()
                                 << 0;
}

void tst_ContactList::lstCombinations()
{
    QFETCH(int, bits);
    QFETCH(int, icon);
    QFETCH(QString, listText);
    QFETCH(bool, red);
    QFETCH(QByteArray, sent);
    QFETCH(int, askedAtId);

    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes;
    boxes.answers = {platform::BoxResult::No};
    int askedAt = 0;
    boxes.whileOpen = [&](const platform::MessageBoxRequest&) { askedAt = int(s.nextId()); };

    s.form.ProcessLine(lst(Email, Name, bits));
    QCOMPARE(s.sent(), sent);
    QCOMPARE(askedAt, askedAtId);
    QCOMPARE(int(boxes.boxes.size()), askedAtId ? 1 : 0);

    const std::optional<TListItem> item = s.item(Email);
    QCOMPARE(item.has_value(), icon >= 0);
    QCOMPARE(s.form.ListItems()->Count(), icon >= 0 ? 1 : 0);
    if (!item)
        return;
    QCOMPARE(item->ImageIndex, icon);
    QCOMPARE(item->Data, bits);
    QCOMPARE(fromL1(item->Caption), QStringLiteral("José M"));
    QCOMPARE(fromL1(item->SubItems[1]), QStringLiteral("Etat: Hors ligne"));
    QCOMPARE(fromL1(item->SubItems[2]), listText);
    const QVariant colour = s.form.ListView1->model()->index(0, 0).data(Qt::ForegroundRole);
    QCOMPARE(colour.isValid() && colour.value<QColor>() == QColor(255, 0, 0), red);

    // A second identical line changes nothing about the item.
    s.form.ProcessLine(lst(Email, "Other", bits | 2));
    QCOMPARE(s.item(Email), item);
}

void tst_ContactList::synCountsDown_data()
{
    QTest::addColumn<int>("announced");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("hiddenAfter"); // CHG HDN is sent right after this many lines; -1 never

    QTest::newRow("no contacts") << 0 << 0 << 0;
    QTest::newRow("three") << 3 << 3 << 3;
    QTest::newRow("one more than announced") << 2 << 3 << 2;
    QTest::newRow("fewer than announced") << 3 << 2 << -1;
}

void tst_ContactList::synCountsDown()
{
    QFETCH(int, announced);
    QFETCH(int, lines);
    QFETCH(int, hiddenAfter);

    FormSession s;
    QVERIFY(s.connect());
    platform::SetBusyCursor(true);
    s.form.ProcessLine("SYN 1 12 " + std::to_string(announced) + " 0");
    QVERIFY(!platform::IsBusyCursor());
    QCOMPARE(s.form.Session().PendingLists(), announced);
    for (int line = 0; line <= lines; ++line) {
        if (line > 0)
            s.form.ProcessLine(lst(("c" + std::to_string(line) + "@t").c_str(), "n", 3));
        const QByteArray sent = s.sent();
        QCOMPARE(sent.contains("CHG"), line == hiddenAfter);
        if (line == hiddenAfter)
            QVERIFY(sent.endsWith(" HDN 0"));
    }
}

// Lines whose count or bits are not a decimal number apply nothing; the next line still works.
void tst_ContactList::malformedLinesApplyNothing_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("SYN count missing") << QByteArray("SYN 1 12");
    QTest::newRow("SYN count not a number") << QByteArray("SYN 1 12 3x 0");
    QTest::newRow("SYN count negative") << QByteArray("SYN 1 12 -1 0");
    QTest::newRow("SYN count too large") << QByteArray("SYN 1 12 99999999999 0");
    QTest::newRow("LST bits missing") << QByteArray("LST a@t name");
    QTest::newRow("LST bits hexadecimal") << QByteArray("LST a@t name 0x3 0");
    QTest::newRow("LST bits too large") << QByteArray("LST a@t name 4294967299 0");
    QTest::newRow("LST bits empty word") << QByteArray("LST a@t name  3");
}

void tst_ContactList::malformedLinesApplyNothing()
{
    QFETCH(QByteArray, line);
    FormSession s;
    QVERIFY(s.connect());
    s.form.ProcessLine("SYN 1 12 1 0");
    QCOMPARE(s.form.Session().PendingLists(), 1);
    platform::SetBusyCursor(true);

    s.form.ProcessLine(line.toStdString());
    QCOMPARE(s.form.Session().PendingLists(), 1);
    QCOMPARE(s.form.ListItems()->Count(), 0);
    QCOMPARE(s.sent(), QByteArray());
    QVERIFY(platform::IsBusyCursor());
    platform::SetBusyCursor(false);

    s.form.ProcessLine(lst("b@t", "b", 3));
    QVERIFY(s.item("b@t"));
    QCOMPARE(s.sent(), QByteArray("CHG 1 HDN 0"));
}

// The presence code table, for an item on the reverse list (icon follows) and one without.
void tst_ContactList::presenceCodes_data()
{
    QTest::addColumn<int>("itemBits");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");

    const QString same = QStringLiteral("Old");
    const QString renamed = QStringLiteral("José M");
    struct Row
    {
        const char* code;
        int icon;
        const char* text;
    };
    const Row rows[] = {
        {"NLN", 0, "Etat: En ligne"},        {"BSY", 1, "Etat: Occupé"},
        {"IDL", 1, "Etat: Ne pas déranger"}, {"BRB", 2, "Etat: De retour dans une minute"},
        {"AWY", 2, "Etat: Absent"},          {"PHN", 3, "Etat: Au téléphone"},
        {"LUN", 4, "Etat: Parti manger"},    {"HDN", 6, "Etat: Inconnu"},
        {"XYZ", 6, "Etat: Inconnu"},         {"nln", 6, "Etat: Inconnu"},
    };
    for (const Row& row : rows) {
        QTest::addRow("NLN %s", row.code)
            << 11 << QByteArray("NLN ") + row.code + " a@t Jos%C3%A9%20M 0" << row.icon
            << QString::fromUtf8(row.text) << renamed;
        QTest::addRow("ILN %s", row.code)
            << 11 << QByteArray("ILN 7 ") + row.code + " a@t Jos%C3%A9%20M" << row.icon
            << QString::fromUtf8(row.text) << renamed;
    }
    QTest::newRow("FLN keeps caption")
        << 11 << QByteArray("FLN a@t") << 5 << QStringLiteral("Etat: Hors ligne") << same;
    QTest::newRow("NLN without RL keeps icon 7")
        << 3 << QByteArray("NLN NLN a@t Jos%C3%A9%20M") << 7 << QStringLiteral("Etat: En ligne")
        << renamed;
    QTest::newRow("FLN without RL keeps icon 7")
        << 3 << QByteArray("FLN a@t") << 7 << QStringLiteral("Etat: Hors ligne") << same;
    QTest::newRow("NLN without a name keeps caption")
        << 11 << QByteArray("NLN BSY a@t") << 1 << QStringLiteral("Etat: Occupé") << same;
    QTest::newRow("other address ignored")
        << 11 << QByteArray("NLN NLN b@t Bob") << 5 << QStringLiteral("Etat: Hors ligne") << same;
    QTest::newRow("address differs in case")
        << 11 << QByteArray("NLN NLN A@t Bob") << 5 << QStringLiteral("Etat: Hors ligne") << same;
}

void tst_ContactList::presenceCodes()
{
    QFETCH(int, itemBits);
    QFETCH(QByteArray, line);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(QString, caption);

    TForm1 form;
    form.AddContactItem("a@t", "Old", itemBits);
    form.ProcessLine(line.toStdString());
    const std::optional<TListItem> item = form.ListItems()->FindByEmail("a@t");
    QVERIFY(item);
    QCOMPARE(item->ImageIndex, icon);
    QCOMPARE(fromL1(item->SubItems[1]), text);
    QCOMPARE(fromL1(item->Caption), caption);
    QCOMPARE(item->Data, itemBits);
    QCOMPARE(form.ListItems()->Count(), 1);
}

// The server's confirmation selects the entry of its code and unlocks the window; selecting
// from code sends nothing.
void tst_ContactList::chgConfirmsStatus_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("index"); // -1: the selection stays as it was
    const char* codes[] = {"NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"};
    for (int i = 0; i < 8; ++i)
        QTest::addRow("%s", codes[i]) << QByteArray(codes[i]) << i;
    // The client id the servers echo after the code changes nothing.
    QTest::newRow("HDN, client id") << QByteArray("HDN 0") << 7;
    QTest::newRow("BSY, other client id") << QByteArray("BSY 268435492") << 1;
    QTest::newRow("unknown code") << QByteArray("FLN") << -1;
    QTest::newRow("part of a code") << QByteArray("NL") << -1;
    QTest::newRow("digit and code") << QByteArray("1BSY") << -1;
    QTest::newRow("lower case") << QByteArray("hdn") << -1;
    QTest::newRow("no code") << QByteArray("") << -1;
}

void tst_ContactList::chgConfirmsStatus()
{
    QFETCH(QByteArray, code);
    QFETCH(int, index);

    FormSession s;
    QVERIFY(s.connect(false));
    s.form.show();
    QVERIFY(!s.form.StatusCombo->isEnabled());
    QCOMPARE(s.form.StatusCombo->Color(), s.form.palette().color(QPalette::Button));
    QCOMPARE(s.form.StatusCombo->currentIndex(), -1);

    s.form.ProcessLine("CHG 4 " + code.toStdString());
    QVERIFY(s.form.StatusCombo->isEnabled());
    QCOMPARE(s.form.StatusCombo->Color(), s.form.palette().color(QPalette::Base));
    QVERIFY(s.form.LoginPanel->isHidden());
    QVERIFY(s.form.miAddUser->isEnabled());
    QVERIFY(s.form.miChangeName->isEnabled());
    QCOMPARE(s.form.StatusCombo->currentIndex(), index);
    QCOMPARE(s.sent(), QByteArray());
}

// Each entry of the selector: the code a pick sends and the picture it is drawn with.
void tst_ContactList::statusPicks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("image");
    const char* codes[] = {"NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "HDN"};
    const int images[] = {0, 1, 1, 2, 2, 3, 4, 6};
    for (int i = 0; i < 8; ++i)
        QTest::addRow("%d %s", i, codes[i]) << i << QByteArray(codes[i]) << images[i];
}

void tst_ContactList::statusPicks()
{
    QFETCH(int, index);
    QFETCH(QByteArray, code);
    QFETCH(int, image);

    FormSession s;
    QVERIFY(s.connect());
    s.form.ProcessLine("CHG 1 HDN");
    s.restartIds(12);

    // A pick from the open list, as the user makes it.
    s.form.StatusCombo->showPopup();
    QAbstractItemView* list = s.form.StatusCombo->view();
    QTRY_VERIFY(list->isVisible());
    const QRect entry = list->visualRect(list->model()->index(index, 0));
    // The fixed entry height: 16 px at the design font, scaled with the running one.
    QCOMPARE(entry.height(), s.form.StatusCombo->ItemHeight());
    QVERIFY(entry.height() >= TStatusCombo::DesignItemHeight);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(s.sent(), "CHG 12 " + code + " 0");
    QCOMPARE(s.form.StatusCombo->currentIndex(), index);

    // Drawn: picture at the left edge, then the text from x = 20.
    QImage canvas(160, 16, QImage::Format_ARGB32);
    canvas.fill(Qt::green);
    {
        QPainter painter(&canvas);
        painter.setBrush(Qt::blue);
        painter.setPen(Qt::yellow);
        s.form.StatusComboDrawItem(&painter, index, QRect(0, 0, 160, 16));
    }
    // The picture is drawn for the entry's background.
    QCOMPARE(canvas.copy(0, 0, 16, 16), backed(image, Qt::blue));
    bool textAfter20 = false, textBefore20 = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 160; ++x)
            if (canvas.pixelColor(x, y) == QColor(Qt::yellow) ||
                canvas.pixelColor(x, y).red() > 128) {
                (x >= 20 ? textAfter20 : textBefore20) = true;
            }
    QVERIFY(textAfter20);
    QVERIFY(!textBefore20);
    QCOMPARE(canvas.pixelColor(17, 0), QColor(Qt::blue));

    // Selecting from code is not a pick.
    s.form.StatusCombo->setCurrentIndex((index + 1) % 8);
    QCOMPARE(s.sent(), QByteArray());
}

void tst_ContactList::arrowKeysSendOneChangeEach()
{
    FormSession s;
    QVERIFY(s.connect());
    s.form.show();
    s.form.ProcessLine("CHG 1 NLN");
    s.restartIds(5);
    s.form.StatusCombo->setFocus();
    QTest::keyClick(s.form.StatusCombo, Qt::Key_Down);
    QTest::keyClick(s.form.StatusCombo, Qt::Key_Down);
    QTest::keyClick(s.form.StatusCombo, Qt::Key_Down);
    QCOMPARE(s.sent(), QByteArray("CHG 5 BSY 0|CHG 6 IDL 0|CHG 7 BRB 0"));

    // The closed box draws the selection with its picture too.
    const QPalette palette = s.form.StatusCombo->palette();
    const QColor background = s.form.StatusCombo->hasFocus() ? palette.color(QPalette::Highlight)
                                                             : s.form.StatusCombo->Color();
    QVERIFY(shows(s.form.StatusCombo->grab().toImage(), backed(2, background)));
}

void tst_ContactList::listChanges()
{
    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes;
    const QString notTheirs = QStringLiteral("-- Vous n'êtes pas dans cette liste de contacts --");

    s.form.ProcessLine("ADD 3 FL 12 a@t Jos%C3%A9");
    const auto item = [&] { return s.item("a@t"); };
    QVERIFY(item());
    QCOMPARE(item()->Data, 3);
    QCOMPARE(item()->ImageIndex, 7);
    QCOMPARE(fromL1(item()->Caption), QStringLiteral("José"));
    s.form.ProcessLine("ADD 4 FL 13 a@t Other");
    QCOMPARE(s.form.ListItems()->Count(), 1);
    QCOMPARE(fromL1(item()->Caption), QStringLiteral("José"));

    // Someone who is in the list adds the user: bit 8, nothing else yet.
    s.form.ProcessLine("ADD 0 RL 14 a@t Jos%C3%A9");
    QCOMPARE(item()->Data, 11);
    QCOMPARE(item()->ImageIndex, 7);
    QCOMPARE(fromL1(item()->SubItems[2]), notTheirs);
    s.form.ProcessLine("NLN BSY a@t Jos%C3%A9");
    QCOMPARE(item()->ImageIndex, 1);

    // And removes them again.
    s.form.ProcessLine("REM 0 RL 15 a@t");
    QCOMPARE(item()->Data, 3);
    QCOMPARE(item()->ImageIndex, 7);
    QCOMPARE(fromL1(item()->SubItems[1]), QStringLiteral("Etat: Occupé"));
    s.form.ProcessLine("NLN NLN a@t Jos%C3%A9%20M");
    QCOMPARE(item()->ImageIndex, 7);
    QCOMPARE(fromL1(item()->SubItems[1]), QStringLiteral("Etat: En ligne"));
    QCOMPARE(fromL1(item()->Caption), QStringLiteral("José M"));

    // Confirmations of other lists, and removals of unknown addresses, change nothing.
    for (const char* line : {"ADD 5 AL 16 a@t x", "ADD 6 BL 17 a@t x", "REM 7 FL 18 a@t",
                             "REM 8 AL 19 a@t", "REM 9 RL 20 b@t", "REM 1 BL 21 a@t"})
        s.form.ProcessLine(line);
    QCOMPARE(item()->Data, 3);
    QCOMPARE(s.form.ListItems()->Count(), 1);
    QVERIFY(boxes.boxes.empty());
    QCOMPARE(s.sent(), QByteArray());
}

void tst_ContactList::reverseAddQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("yes") << true
                         << QByteArray("ADD 1 FL b@t Bob%20%C3%A9|ADD 2 AL b@t Bob%20%C3%A9");
    QTest::newRow("no") << false << QByteArray("ADD 1 BL b@t Bob%20%C3%A9");
}

void tst_ContactList::reverseAddQuestion()
{
    QFETCH(bool, yes);
    QFETCH(QByteArray, sent);

    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes;
    boxes.answers = {yes ? platform::BoxResult::Yes : platform::BoxResult::No};
    QByteArray sentWhileOpen = "<not asked>";
    boxes.whileOpen = [&](const platform::MessageBoxRequest&) { sentWhileOpen = s.sent(); };
    QList<QWidget*> asked;
    platform::SetAttentionHandler([&](QWidget* window) { asked << window; });
    const auto restore = qScopeGuard([] { platform::SetAttentionHandler({}); });

    s.form.ProcessLine("ADD 0 RL 10 b@t Bob%20%C3%A9");
    QCOMPARE(sentWhileOpen, QByteArray());
    QCOMPARE(int(boxes.boxes.size()), 1);
    // The window comes to the front with its question; where the platform refuses that
    // (Wayland), it asks for attention.
    QVERIFY(s.form.isVisible());
    QCOMPARE(asked, platform::CanActivateWindows() ? QList<QWidget*>() : QList<QWidget*>{&s.form});
    const platform::MessageBoxRequest& box = boxes.boxes.front();
    QCOMPARE(fromL1(box.text), QStringLiteral("b@t (Bob é) vous a ajouté à sa liste de "
                                              "contacts.\nVoulez-vous l'ajouter à votre liste?"));
    QCOMPARE(box.caption, std::string("Tandril"));
    QVERIFY(box.icon == platform::BoxIcon::Question);
    QVERIFY(box.buttons == platform::BoxButtons::YesNo);
    QCOMPARE(s.sent(), sent);

    const std::optional<TListItem> item = s.item("b@t");
    QCOMPARE(item.has_value(), yes);
    if (yes) {
        QCOMPARE(item->Data, 11);
        QCOMPARE(item->ImageIndex, 5);
        QCOMPARE(fromL1(item->SubItems[2]), QStringLiteral("[Pas Bloqué]"));
        // The server's confirmation of FL finds the item and leaves it.
        s.form.ProcessLine("ADD 1 FL 11 b@t Bob%20%C3%A9");
        QCOMPARE(s.item("b@t"), item);
        QCOMPARE(s.form.ListItems()->Count(), 1);
    }
}

// Lines arrive over the wire while a question is open: list lines, presence lines and a second
// question, which waits for the first to be answered. The list is sorted whenever a question
// opens, and "CHG HDN" goes out once, after the last answer.
void tst_ContactList::reentrantLinesWhileAsking()
{
    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes(BoxRecorder::Answer::Held);
    bool sortedAtEachQuestion = true;
    boxes.whileOpen = [&](const platform::MessageBoxRequest&) {
        sortedAtEachQuestion &= !s.form.ListItems()->SortPending();
    };

    s.form.ProcessLine("SYN 1 5 5 0");
    QVERIFY(s.feed("LST a@t Zed 11 0\r\nLST c@t Carl 8 0\r\n",
                   [&] { return boxes.boxes.size() == 1; }));
    // While the first question is open: the rest of the list, presence, and one more question.
    QVERIFY(s.feed("LST d@t Dave 11 0\r\n"
                   "ILN 9 NLN d@t Dave\r\n"
                   "LST e@t Eve 8 0\r\n"
                   "LST f@t Fay 11 0\r\n"
                   "ILN 10 BSY f@t Fay\r\n",
                   [&] {
                       const auto fay = s.item("f@t");
                       return fay && fay->ImageIndex == 1;
                   }));
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    QCOMPARE(platform::WaitingBoxes(), std::size_t(1));
    QCOMPARE(s.form.Session().OpenPrompts(), 2);
    QVERIFY(!s.server.received().contains("CHG"));
    boxes.answer(0, platform::BoxResult::No);
    QCOMPARE(boxes.boxes.size(), std::size_t(2));
    QVERIFY(!s.server.received().contains("CHG"));
    boxes.answer(1, platform::BoxResult::Yes);
    QTRY_VERIFY(s.server.received().contains("CHG"));
    QVERIFY(sortedAtEachQuestion);
    QCOMPARE(s.form.Session().PendingLists(), 0);
    const QByteArray sent = s.sent();
    QCOMPARE(sent.count("CHG"), 1);
    QVERIFY2(sent.endsWith(" HDN 0"), sent.constData());
    QCOMPARE(sent, QByteArray("ADD 1 BL c@t Carl|ADD 2 FL e@t Eve|ADD 3 AL e@t Eve|CHG 4 HDN 0"));
    QVERIFY(!s.item("c@t"));
    QTRY_VERIFY(!s.form.ListItems()->SortPending());
    QCOMPARE(s.order(), QStringLiteral("Dave,Fay,Eve,Zed"));
}

// Three questions raised at once: one box, the next when it is answered, in the order asked;
// those waiting count as open questions.
void tst_ContactList::questionsOneAtATime()
{
    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes(BoxRecorder::Answer::Held);
    s.form.ProcessLine("ADD 0 RL 10 b@t Bob");
    s.form.ProcessLine("ADD 0 RL 10 c@t Carl");
    s.form.ProcessLine("ADD 0 RL 10 d@t Dan");
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    QCOMPARE(platform::WaitingBoxes(), std::size_t(2));
    QCOMPARE(s.form.Session().OpenPrompts(), 3);
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), std::size_t(1));

    boxes.answer(0, platform::BoxResult::Yes);
    QCOMPARE(boxes.boxes.size(), std::size_t(2));
    QCOMPARE(s.form.Session().OpenPrompts(), 2);
    boxes.answer(1, platform::BoxResult::No);
    QCOMPARE(boxes.boxes.size(), std::size_t(3));
    boxes.answer(2, platform::BoxResult::Yes);
    QCOMPARE(boxes.open, 0);
    QCOMPARE(s.form.Session().OpenPrompts(), 0);
    QStringList asked;
    for (const QString& text : boxes.texts())
        asked << text.section(' ', 0, 0);
    QCOMPARE(asked, QStringList({"b@t", "c@t", "d@t"}));
    QCOMPARE(s.sent(), QByteArray("ADD 1 FL b@t Bob|ADD 2 AL b@t Bob|ADD 3 BL c@t Carl|"
                                  "ADD 4 FL d@t Dan|ADD 5 AL d@t Dan"));
}

// A question waiting in line whose subject goes away (the contact it would delete is deleted,
// the session ends) is never shown and counts no more; the next box opens in its place.
void tst_ContactList::goneQuestionsLeaveTheQueue_data()
{
    QTest::addColumn<QString>("gone");
    QTest::addColumn<QString>("next"); // the text of the box shown second
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("contact deleted")
        << "contact" << QString::fromUtf8("c@t (Carl) vous a ajouté à sa liste de contacts.")
        << QByteArray("REM 1 FL b@t|REM 2 AL b@t|ADD 3 BL b@t Bob");
    QTest::newRow("session ended")
        << "session" << QString::fromUtf8("Connexion terminée par le serveur") << QByteArray();
}

void tst_ContactList::goneQuestionsLeaveTheQueue()
{
    QFETCH(QString, gone);
    QFETCH(QString, next);
    QFETCH(QByteArray, sent);

    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes(BoxRecorder::Answer::Held);
    NotificationSession& session = s.form.Session();
    if (gone == "contact") {
        // Asked twice while the first box is open (it leaves the window usable).
        s.form.AddContactItem("b@t", "Bob", 11);
        session.DeleteContact("b@t");
        session.DeleteContact("b@t");
        s.form.ProcessLine("ADD 0 RL 10 c@t Carl");
    } else {
        s.form.ProcessLine("ADD 0 RL 10 b@t Bob");
        s.form.ProcessLine("ADD 0 RL 10 c@t Carl");
        s.form.ProcessLine("OUT OTH");
    }
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    QCOMPARE(platform::WaitingBoxes(), std::size_t(2));
    QCOMPARE(session.OpenPrompts(), 3);

    boxes.answer(0, platform::BoxResult::Yes);
    QCOMPARE(platform::WaitingBoxes(), std::size_t(0));
    QCOMPARE(boxes.boxes.size(), std::size_t(2));
    QVERIFY2(boxes.texts().at(1).startsWith(next), qPrintable(boxes.texts().at(1)));
    QCOMPARE(session.OpenPrompts(), 1);
    if (gone == "contact") {
        QCOMPARE(s.sent(), sent);
    } else {
        // The late answer to the first question is dropped: only the sign-off went out.
        QVERIFY(s.server.waitForReceived("OUT\r\n"));
        QCOMPARE(s.server.received(), QByteArray("OUT\r\n"));
    }
    QVERIFY(!s.item("b@t"));
    boxes.answerAll();
    QCOMPARE(session.OpenPrompts(), 0);
}

void tst_ContactList::sessionBoxes_data()
{
    QTest::addColumn<QString>("raised"); // what the session says, and how it is made to
    QTest::addColumn<QString>("text");   // empty: checked elsewhere
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<bool>("appModal");
    using I = platform::BoxIcon;
    QTest::newRow("reverse-add") << "reverse-add" << QString() << int(I::Question) << true << true;
    QTest::newRow("delete") << "delete" << QString() << int(I::Question) << true << false;
    QTest::newRow("failure") << "failure" << QString::fromUtf8("Connexion terminée par le serveur")
                             << int(I::Stop) << false << false;
    QTest::newRow("command refused") << "refused" << QString() << int(I::Warning) << false << false;
    QTest::newRow("mail") << "mail" << QStringLiteral("Vous avez 2 email(s) non-lu(s).")
                          << int(I::Information) << false << true;
    QTest::newRow("notice")
        << "notice"
        << QString::fromUtf8(
               "La liste de contacts est limitée à 1 adresses : 1 contact(s) non affiché(s).")
        << int(I::Information) << false << true;
}

// Each question or notice of the session is one box; it stays open while the event loop runs,
// and its answer goes back to the session.
void tst_ContactList::sessionBoxes()
{
    QFETCH(QString, raised);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(bool, yesNo);
    QFETCH(bool, appModal);

    // One contact at most, so that a second one is left out and said.
    FormSession s(SessionSettings{.maxContacts = 1});
    QVERIFY(s.connect());
    BoxRecorder boxes(BoxRecorder::Answer::Held);
    NotificationSession& session = s.form.Session();
    if (raised == "reverse-add") {
        s.form.ProcessLine("ADD 0 RL 10 b@t Bob");
    } else if (raised == "delete") {
        s.form.AddContactItem("b@t", "Bob", 11);
        session.DeleteContact("b@t");
    } else if (raised == "failure") {
        s.form.ProcessLine("OUT OTH");
    } else if (raised == "refused") {
        session.AddContact("b@t");
        s.form.ProcessLine("201 " + std::to_string(s.wireId(1)));
    } else if (raised == "mail") {
        s.form.ProcessLine("Inbox-Unread: 2");
    } else {
        s.form.AddContactItem("a@t", "Al", 11);
        s.form.AddContactItem("b@t", "Bob", 11);
    }
    QCOMPARE(int(boxes.boxes.size()), 1);
    const platform::MessageBoxRequest box = boxes.boxes.front();
    if (!text.isEmpty())
        QCOMPARE(fromL1(box.text), text);
    QVERIFY(!box.text.empty());
    QCOMPARE(box.caption, std::string("Tandril"));
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.buttons == platform::BoxButtons::YesNo, yesNo);
    QCOMPARE(box.modality == platform::BoxModality::ApplicationModal, appModal);

    QCoreApplication::processEvents();
    QCOMPARE(boxes.open, 1);
    QCOMPARE(session.OpenPrompts(), 1);
    boxes.answer(0, platform::BoxResult::No);
    QCOMPARE(session.OpenPrompts(), 0);
    if (raised == "failure")
        QVERIFY(s.form.Button1->isEnabled());
}

// The window closes, then goes, while questions are open: the late answer changes nothing, and
// the question still waiting is never shown.
void tst_ContactList::answerAfterWindowGone()
{
    auto s = std::make_unique<FormSession>();
    QVERIFY(s->connect());
    BoxRecorder boxes(BoxRecorder::Answer::Held);
    s->form.ProcessLine("ADD 0 RL 10 b@t Bob");
    s->form.ProcessLine("ADD 0 RL 10 c@t Carl");
    s->form.ProcessLine("ADD 0 RL 10 d@t Dan");
    QCOMPARE(boxes.open, 1);
    QCOMPARE(platform::WaitingBoxes(), std::size_t(2));
    s->form.close();
    boxes.answer(0, platform::BoxResult::Yes);
    QVERIFY(!s->item("b@t"));
    QCOMPARE(platform::WaitingBoxes(), std::size_t(0));
    QCOMPARE(boxes.boxes.size(), std::size_t(1));
    QCOMPARE(s->form.Session().OpenPrompts(), 0);
    s.reset();
    QCOMPARE(boxes.open, 0);
}

void tst_ContactList::addContactAndChangeName()
{
    FormSession s;
    QVERIFY(s.connect());
    const std::string signedInAs = s.form.Session().OwnDisplayName();
    s.form.Session().AddContact("");
    s.form.Session().ChangeDisplayName("");
    QCOMPARE(s.sent(), QByteArray());
    QCOMPARE(s.form.Session().OwnDisplayName(), signedInAs);

    s.form.Session().AddContact("bob@t");
    s.form.Session().ChangeDisplayName(latin1("José M"));
    QCOMPARE(s.sent(), QByteArray("ADD 1 FL bob@t bob@t|ADD 2 AL bob@t bob@t|"
                                  "REA 3 me@tandril.test Jos%C3%A9%20M"));
    QCOMPARE(s.form.Session().OwnDisplayName(), latin1("José M"));
    QCOMPARE(s.form.ListItems()->Count(), 0);
}

// Order of two rows; 0 means same key, for which the list keeps the rows' previous order.
void tst_ContactList::sortOrder_data()
{
    QTest::addColumn<QString>("caption1");
    QTest::addColumn<int>("image1");
    QTest::addColumn<QString>("caption2");
    QTest::addColumn<int>("image2");
    QTest::addColumn<int>("expected");

    QTest::newRow("present before offline") << "zz" << 4 << "aa" << 5 << -1;
    QTest::newRow("offline after present") << "aa" << 5 << "zz" << 0 << 1;
    QTest::newRow("offline before last group") << "zz" << 5 << "aa" << 6 << -1;
    QTest::newRow("present before last group") << "zz" << 0 << "aa" << 7 << -1;
    QTest::newRow("last group after offline") << "aa" << 7 << "zz" << 5 << 1;
    QTest::newRow("6 and 7 share a group") << "b" << 6 << "a" << 7 << 1;
    QTest::newRow("0 and 4 share a group") << "a" << 4 << "b" << 0 << -1;
    QTest::newRow("ASCII folded") << "bob" << 0 << "Dave" << 1 << -1;
    QTest::newRow("ASCII folded, reversed") << "Dave" << 1 << "bob" << 0 << 1;
    QTest::newRow("prefix first") << "Al" << 0 << "alice" << 0 << -1;
    QTest::newRow("Zoé before Émile") << "Zoé" << 0 << "Émile" << 0 << -1;
    QTest::newRow("Émile before éric") << "Émile" << 0 << "éric" << 0 << -1;
    QTest::newRow("éric after Zoé") << "éric" << 0 << "Zoé" << 0 << 1;
    QTest::newRow("accents not folded") << "é" << 0 << "É" << 0 << 1;
    QTest::newRow("same key") << "alice" << 0 << "ALICE" << 0 << 0;
    QTest::newRow("same key, reversed") << "ALICE" << 0 << "alice" << 0 << 0;
    QTest::newRow("same key in last group") << "x" << 6 << "X" << 7 << 0;
    QTest::newRow("empty first") << "" << 5 << "a" << 5 << -1;
}

void tst_ContactList::sortOrder()
{
    QFETCH(QString, caption1);
    QFETCH(int, image1);
    QFETCH(QString, caption2);
    QFETCH(int, image2);
    QFETCH(int, expected);
    const QByteArray a = caption1.toLatin1(), b = caption2.toLatin1();
    QCOMPARE(TForm1::ListView1Compare(a.toStdString(), image1, b.toStdString(), image2), expected);
}

void tst_ContactList::viewOrderAndColours()
{
    TForm1 form;
    form.AddContactItem("b@t", "bob", 11);
    form.AddContactItem("a@t", "Alice", 11);
    form.AddContactItem("c@t", "carl", 3);
    form.AddContactItem("d@t", "Dave", 15);
    form.ProcessLine("ILN 1 NLN b@t bob");
    form.ProcessLine("ILN 1 BSY d@t Dave");
    form.ProcessLine("ILN 1 NLN c@t carl");
    TListItems* items = form.ListItems();
    QVERIFY(items->SortPending());
    QTRY_VERIFY(!items->SortPending()); // sorted on the way back to the event loop

    QStringList names, colours;
    for (int row = 0; row < items->Count(); ++row) {
        const QModelIndex at = items->index(row);
        names << at.data().toString();
        colours << at.data(Qt::ForegroundRole).value<QColor>().name();
        QVERIFY(!at.data(Qt::DecorationRole).value<QIcon>().isNull());
    }
    QCOMPARE(names, QStringList({"bob", "Dave", "Alice", "carl"}));
    QCOMPARE(colours, QStringList({"#000000", "#ff0000", "#000000", "#000000"}));

    // The selection stays on its contact across a re-sort.
    form.ListView1->SetSelectedRow(items->RowOf("a@t"));
    form.ProcessLine("NLN NLN a@t Alice");
    QTRY_VERIFY(!items->SortPending());
    QCOMPARE(form.SelectedItem(), items->FindByEmail("a@t"));
    QCOMPARE(form.ListView1->selectionModel()->selectedRows().first().row(), 0);
}

// A dark colour scheme, from the start or given while the window is open: the blocked contact's
// red and every picture stay visible on the backgrounds they are drawn on, the yellow field's text
// stays dark, and the status selector takes the new colours.
void tst_ContactList::darkPalette()
{
    const QPalette dark = ::darkPalette();
    const QPalette light = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    for (const bool fromStart : {true, false}) {
        if (fromStart)
            QApplication::setPalette(dark);
        TForm1 form;
        form.resize(300, 300);
        form.show();
        form.AddContactItem("d@t", "Dave", 5); // blocked, without the user in their list
        QTRY_VERIFY(!form.ListItems()->SortPending());
        if (!fromStart) // a test has no running event loop to carry the application's palette
            form.setPalette(dark);

        const QColor base = form.ListView1->palette().color(QPalette::Base);
        QCOMPARE(base, dark.color(QPalette::Base));
        const QColor red = platform::ReadableTextColour(QColor(255, 0, 0), base);
        QVERIFY(platform::ContrastRatio(red, base) >= platform::TextContrast);
        const QImage shot = form.ListView1->viewport()->grab().toImage();
        bool redText = false;
        for (int y = 0; y < shot.height() && !redText; ++y)
            for (int x = 0; x < shot.width() && !redText; ++x)
                redText = shot.pixelColor(x, y) == red;
        QVERIFY(redText);
        // The "?" picture, as the view paints it: drawn for the view's background, not the one
        // for light themes.
        const auto painted = [&](const QColor& backdrop) {
            QImage picture(16, 16, QImage::Format_ARGB32);
            picture.fill(base);
            QPainter painter(&picture);
            TImageList::icon(TImageList::NotInReverseList, backdrop).paint(&painter, 0, 0, 16, 16);
            return picture;
        };
        QCOMPARE(form.ListItems()->Item(0)->ImageIndex, int(TImageList::NotInReverseList));
        QVERIFY(shows(shot, painted(base)));
        QVERIFY(!shows(shot, painted(QColor())));

        QCOMPARE(form.StatusCombo->Color(), dark.color(QPalette::Button));
        QCOMPARE(form.miAbout->icon().pixmap(QSize(16, 16), 1.0).toImage(),
                 TImageList::pixmap(TImageList::NotInReverseList, 1.0, dark.color(QPalette::Window))
                     .toImage());
        const QPalette field = form.ExtraEdit->palette();
        QCOMPARE(field.color(QPalette::Base), QColor(255, 255, 0));
        QVERIFY(platform::ContrastRatio(field.color(QPalette::Text), field.color(QPalette::Base)) >=
                platform::TextContrast);
        QApplication::setPalette(light);
    }
}

void tst_ContactList::contactMenu_data()
{
    QTest::addColumn<int>("bits"); // -1: nothing selected
    QTest::addColumn<bool>("blockShown");
    QTest::addColumn<bool>("unblockShown");
    QTest::newRow("nothing selected") << -1 << true << false;
    QTest::newRow("not blocked") << 11 << true << false;
    QTest::newRow("blocked") << 13 << false << true;
}

void tst_ContactList::contactMenu()
{
    QFETCH(int, bits);
    QFETCH(bool, blockShown);
    QFETCH(bool, unblockShown);

    TForm1 form;
    form.AddContactItem("a@t", "a", bits < 0 ? 3 : bits);
    if (bits >= 0)
        form.ListView1->SetSelectedRow(form.ListItems()->RowOf("a@t"));
    form.UserPopupPopup();
    QCOMPARE(form.miDelete->isEnabled(), bits >= 0);
    QCOMPARE(form.miChat->isEnabled(), bits >= 0);
    QCOMPARE(form.miBlock->isVisible(), blockShown);
    QCOMPARE(form.miUnblock->isVisible(), unblockShown);
    QCOMPARE(form.miBlock->isEnabled(), bits >= 0 && blockShown);
    QCOMPARE(form.miUnblock->isEnabled(), bits >= 0 && unblockShown);

    // Nothing selected afterwards: all four off, visibility as it was.
    form.ListView1->SetSelectedRow(-1);
    form.UserPopupPopup();
    QVERIFY(!form.miDelete->isEnabled() && !form.miChat->isEnabled());
    QVERIFY(!form.miBlock->isEnabled() && !form.miUnblock->isEnabled());
    QCOMPARE(form.miUnblock->isVisible(), unblockShown);
}

// Three lines for the row under the pointer, asked again every second while it rests. The
// pointer is where the list's own events last put it: moves and hint requests reach the window as
// the window system reports them, and the global cursor, which Wayland neither tells a program nor
// lets it move, is never used.
void tst_ContactList::hintFollowsPointer()
{
    // A server on loopback that says nothing: a sign-in there neither fails nor goes on, and the
    // list stays as it is (an ended attempt would empty it).
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TForm1 form(loopbackSettings(silent.serverPort()));
    form.resize(257, 350);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.AddContactItem("a@t", "Alice", 11);
    form.AddContactItem("b@t", "Bob", 13);
    TListView* view = form.ListView1;
    QTRY_VERIFY(!form.ListItems()->SortPending());
    const QPoint first = view->visualRect(form.ListItems()->index(0)).center();
    const QPoint second = view->visualRect(form.ListItems()->index(1)).center();
    const QPoint below(10, view->viewport()->height() - 5);
    const auto pointTo = [&](QPoint at) {
        QTest::mouseMove(form.windowHandle(), view->viewport()->mapTo(&form, at));
    };

    // Before sign-in starts, no hint.
    pointTo(first);
    QCOMPARE(view->PointerPos(), first);
    view->ShowHint();
    QVERIFY(!QToolTip::isVisible());

    std::string hint;
    bool canShow = true;
    int reshow = 0;
    form.ApplicationShowHint(hint, canShow, reshow);
    QVERIFY(canShow);
    QCOMPARE(reshow, 1000);
    QCOMPARE(fromL1(hint), QStringLiteral("a@t\nEtat: Hors ligne\n[Pas Bloqué]"));
    pointTo(below);
    form.ApplicationShowHint(hint, canShow, reshow);
    QVERIFY(!canShow);

    // Through the view, as the platform asks: the hint request's own position counts, and then
    // the hint follows the pointer's moves within a second.
    BoxRecorder boxes;
    form.PassEdit->setText("x");
    form.Button1Click(); // installs the handler (the connection attempt itself does not matter)
    QHelpEvent request(QEvent::ToolTip, first, view->viewport()->mapToGlobal(first));
    QCoreApplication::sendEvent(view->viewport(), &request);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("a@t\nEtat: Hors ligne\n[Pas Bloqué]"));
    pointTo(second);
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), QStringLiteral("b@t\nEtat: Hors ligne\n[Bloqué]"),
                              2500);
    pointTo(below);
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2500);

    // Once the pointer has left the list, no row is under it.
    pointTo(first);
    QEvent left(QEvent::Leave);
    QCoreApplication::sendEvent(view->viewport(), &left);
    form.ApplicationShowHint(hint, canShow, reshow);
    QVERIFY(!canShow);
}

QTEST_MAIN(tst_ContactList)
#include "tst_ContactList.moc"
