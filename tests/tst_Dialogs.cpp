// SPDX-License-Identifier: GPL-2.0-or-later
// The platform's message boxes: opened without waiting for the user, with the request's
// modality and French buttons, one at a time in the order raised, deaf to input for a moment
// after opening; the answer comes through the callback and the box is freed. And bringing a
// window to the front: activated where the platform allows it, asking for attention where it
// does not (Wayland).
#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <optional>
#include <vector>

class tst_Dialogs : public QObject
{
    Q_OBJECT
private slots:
    void answeredThroughCallback_data();
    void answeredThroughCallback();
    void oneAtATime();
    void inputIgnoredAtFirst_data();
    void inputIgnoredAtFirst();
    void droppedWhenNoLongerAsked();
    void waitingBoxesCapped();
    void canActivateWindows_data();
    void canActivateWindows();
    void bringToFront();
};

namespace {

QMessageBox* openBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

int openBoxes()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            ++count;
    return count;
}

// The timer during which a box takes no input; stopping it ends that time at once.
QTimer* inputGuard(QMessageBox* box)
{
    return box->findChild<QTimer*>(QStringLiteral("inputGuard"));
}

platform::MessageBoxRequest question(const char* text)
{
    return {text, "Tandril", platform::BoxIcon::Question, platform::BoxButtons::YesNo,
            platform::BoxModality::ApplicationModal};
}

} // namespace

void tst_Dialogs::answeredThroughCallback_data()
{
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<bool>("appModal");
    QTest::addColumn<int>("click"); // the button the user presses
    QTest::addColumn<int>("answer");
    using R = platform::BoxResult;
    QTest::newRow("ok, ownerless") << false << false << int(QMessageBox::Ok) << int(R::Ok);
    QTest::newRow("ok, application-modal") << false << true << int(QMessageBox::Ok) << int(R::Ok);
    QTest::newRow("yes") << true << true << int(QMessageBox::Yes) << int(R::Yes);
    QTest::newRow("no, ownerless") << true << false << int(QMessageBox::No) << int(R::No);
}

void tst_Dialogs::answeredThroughCallback()
{
    QFETCH(bool, yesNo);
    QFETCH(bool, appModal);
    QFETCH(int, click);
    QFETCH(int, answer);

    int calls = 0;
    std::optional<platform::BoxResult> got;
    platform::ShowMessageBox(
        {"D\xe9j\xe0 vu", "Tandril", platform::BoxIcon::Question,
         yesNo ? platform::BoxButtons::YesNo : platform::BoxButtons::Ok,
         appModal ? platform::BoxModality::ApplicationModal : platform::BoxModality::Ownerless},
        [&](platform::BoxResult result) {
            ++calls;
            got = result;
        });
    // Back at once, the box open and unanswered.
    QCOMPARE(calls, 0);
    QTRY_VERIFY(openBox());
    QPointer<QMessageBox> box = openBox();
    QCOMPARE(box->text(), QString::fromUtf8("Déjà vu"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Tandril"));
    QCOMPARE(box->windowModality(), appModal ? Qt::ApplicationModal : Qt::NonModal);
    if (yesNo) {
        QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("&Oui"));
        QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("&Non"));
    }

    box->button(QMessageBox::StandardButton(click))->click();
    QTRY_COMPARE(calls, 1);
    QCOMPARE(int(*got), answer);
    QTRY_VERIFY(box.isNull());
    QCOMPARE(calls, 1);
}

// Three boxes raised at once: one opens, the next when it is closed, in the order raised.
void tst_Dialogs::oneAtATime()
{
    QStringList answered;
    for (const char* text : {"un", "deux", "trois"})
        platform::ShowMessageBox(question(text), [&answered, text](platform::BoxResult result) {
            answered << QString::fromLatin1(text) +
                            (result == platform::BoxResult::Yes ? "=oui" : "=non");
        });
    QCOMPARE(platform::WaitingBoxes(), std::size_t(2));
    for (const QString text : {"un", "deux", "trois"}) {
        QTRY_VERIFY(openBox() && openBox()->text() == text);
        QCOMPARE(openBoxes(), 1);
        QPointer<QMessageBox> box = openBox();
        box->button(text == "deux" ? QMessageBox::No : QMessageBox::Yes)->click();
        QTRY_VERIFY(box.isNull());
    }
    QCOMPARE(answered, QStringList({"un=oui", "deux=non", "trois=oui"}));
    QCOMPARE(platform::WaitingBoxes(), std::size_t(0));
    QCOMPARE(openBoxes(), 0);
}

// For its first moments a box takes neither clicks nor keys, so input meant for the box before
// it does not answer it; once that time is over the same input does.
void tst_Dialogs::inputIgnoredAtFirst_data()
{
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("answer");
    using R = platform::BoxResult;
    QTest::newRow("click OK") << false << "click" << int(R::Ok);
    QTest::newRow("click Oui") << true << "click" << int(R::Yes);
    QTest::newRow("Return on Non") << true << "return" << int(R::No);
    QTest::newRow("Escape") << true << "escape" << int(R::No);
    QTest::newRow("Alt+O") << true << "alt+o" << int(R::Yes);
}

void tst_Dialogs::inputIgnoredAtFirst()
{
    QFETCH(bool, yesNo);
    QFETCH(QString, input);
    QFETCH(int, answer);

    std::vector<platform::BoxResult> got;
    platform::ShowMessageBox({"Question", "Tandril", platform::BoxIcon::Question,
                              yesNo ? platform::BoxButtons::YesNo : platform::BoxButtons::Ok},
                             [&](platform::BoxResult result) { got.push_back(result); });
    QTRY_VERIFY(openBox());
    QPointer<QMessageBox> box = openBox();
    // Shortcuts reach the active window only. Wayland lets no program activate a window: there the
    // compositor gives a new window the focus as it maps it, so wait for that instead.
    if (platform::CanActivateWindows())
        QVERIFY(QTest::qWaitForWindowActive(box));
    else
        QTRY_VERIFY(box->isActiveWindow());
    QTimer* guard = inputGuard(box);
    QVERIFY(guard && guard->isActive() && guard->isSingleShot());
    QCOMPARE(guard->intervalAsDuration(), platform::BoxInputGuard);
    QCOMPARE(platform::BoxInputGuard, std::chrono::milliseconds(500));

    const auto act = [&] {
        QAbstractButton* target = box->button(
            !yesNo ? QMessageBox::Ok : (input == "return" ? QMessageBox::No : QMessageBox::Yes));
        if (input == "click") {
            QTest::mouseClick(target, Qt::LeftButton);
        } else if (input == "return") {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
        } else if (input == "escape") {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::keyClick(box, Qt::Key_O, Qt::AltModifier);
        }
    };
    act();
    QCoreApplication::processEvents();
    QVERIFY(got.empty());
    QVERIFY(box && box->isVisible());
    for (const QAbstractButton* button : box->buttons())
        QVERIFY(!button->isDown()); // a shortcut clicks later, with a press shown first

    guard->stop(); // the time is over
    act();
    QTRY_COMPARE(got.size(), std::size_t(1));
    QCOMPARE(int(got.front()), answer);
    QTRY_VERIFY(box.isNull());
}

// A box whose question went away before its turn is never shown; it is answered as closed
// (No, or Ok) and the next one opens.
void tst_Dialogs::droppedWhenNoLongerAsked()
{
    bool stillAsked = true;
    QStringList answered;
    const auto record = [&answered](const char* name) {
        return [&answered, name](platform::BoxResult result) {
            answered << QString::fromLatin1(name) + (result == platform::BoxResult::No    ? "=non"
                                                     : result == platform::BoxResult::Yes ? "=oui"
                                                                                          : "=ok");
        };
    };
    platform::ShowMessageBox(question("premier"), record("premier"));
    platform::ShowMessageBox(question("disparu"), record("disparu"), [&] { return stillAsked; });
    platform::ShowMessageBox({"avis", "Tandril"}, record("avis"), [] { return false; });
    platform::ShowMessageBox(question("dernier"), record("dernier"), [] { return true; });
    QTRY_VERIFY(openBox());
    QCOMPARE(openBox()->text(), QStringLiteral("premier"));
    stillAsked = false;
    openBox()->button(QMessageBox::Yes)->click();
    QTRY_VERIFY(openBox() && openBox()->text() == QStringLiteral("dernier"));
    QCOMPARE(answered, QStringList({"premier=oui", "disparu=non", "avis=ok"}));
    openBox()->button(QMessageBox::Yes)->click();
    QTRY_COMPARE(openBoxes(), 0);
    QCOMPARE(answered.size(), 4);
}

// Boxes keep coming one at a time whoever shows them; past the cap on those waiting, a new box
// is answered as closed at once.
void tst_Dialogs::waitingBoxesCapped()
{
    int shown = 0;
    platform::SetMessageBoxHandler(
        [&](const platform::MessageBoxRequest&, platform::BoxAnswered) { ++shown; });
    int answered = 0;
    const auto count = [&](platform::BoxResult) { ++answered; };
    for (std::size_t n = 0; n < platform::MaxWaitingBoxes + 1; ++n)
        platform::ShowMessageBox(question("q"), count);
    QCOMPARE(shown, 1);
    QCOMPARE(platform::WaitingBoxes(), platform::MaxWaitingBoxes);
    QCOMPARE(answered, 0);
    std::optional<platform::BoxResult> overflow;
    platform::ShowMessageBox(question("de trop"),
                             [&](platform::BoxResult result) { overflow = result; });
    QCOMPARE(overflow, std::optional(platform::BoxResult::No));
    QCOMPARE(platform::WaitingBoxes(), platform::MaxWaitingBoxes);
    // A new handler starts afresh: what was open or waiting is forgotten.
    platform::SetMessageBoxHandler({});
    QCOMPARE(platform::WaitingBoxes(), std::size_t(0));
    QCOMPARE(answered, 0);
}

void tst_Dialogs::canActivateWindows_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("can");
    QTest::newRow("X11") << "xcb" << true;
    QTest::newRow("offscreen") << "offscreen" << true;
    QTest::newRow("Wayland") << "wayland" << false;
    QTest::newRow("Wayland over EGL") << "wayland-egl" << false;
    QTest::newRow("Windows") << "windows" << true;
    QTest::newRow("unnamed") << QString() << true;
}

void tst_Dialogs::canActivateWindows()
{
    QFETCH(QString, platform);
    QFETCH(bool, can);
    QCOMPARE(platform::CanActivateWindows(platform.toStdString()), can);
}

// Brought to the front past another window: activated, or on Wayland shown and asking for
// attention (the compositor keeps the focus where the user put it).
void tst_Dialogs::bringToFront()
{
    QList<QWidget*> asked;
    platform::SetAttentionHandler([&](QWidget* window) { asked << window; });
    const auto restore = qScopeGuard([] { platform::SetAttentionHandler({}); });
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QWidget window;

    platform::BringToFront(&window);
    QVERIFY(window.isVisible());
    if (platform::CanActivateWindows()) {
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(asked.isEmpty());
    } else {
        QCOMPARE(asked, QList<QWidget*>{&window});
    }
}

QTEST_MAIN(tst_Dialogs)
#include "tst_Dialogs.moc"
