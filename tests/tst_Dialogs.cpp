// SPDX-License-Identifier: GPL-2.0-or-later
// The platform's message boxes: opened without waiting for the user, with the request's
// modality and French buttons; the answer comes through the callback and the box is freed. And
// bringing a window to the front: activated where the platform allows it, asking for attention
// where it does not (Wayland).
#include "platform/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <optional>

class tst_Dialogs : public QObject
{
    Q_OBJECT
private slots:
    void answeredThroughCallback_data();
    void answeredThroughCallback();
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
