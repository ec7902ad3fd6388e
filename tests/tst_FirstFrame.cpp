// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the main window's start-up: the system's CAs, slow to read, are read only once the
// window's first frame is on the screen, and then without waiting for a sign-in.
#include "UNotification.h"
#include "platform/HttpsGet.h"

#include <QtTest>

class tst_FirstFrame : public QObject
{
    Q_OBJECT

private slots:
    void caLoadStartsRightAfterFirstFrame();
};

// Notes whether the CA load had started when the window's first paint came.
class PaintWatch : public QObject
{
public:
    int paints = 0;
    bool startedAtFirstPaint = false;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && paints++ == 0)
            startedAtFirstPaint = platform::TrustedCasLoadStarted();
        return false;
    }
};

void tst_FirstFrame::caLoadStartsRightAfterFirstFrame()
{
    TForm1 form;
    PaintWatch watch;
    form.installEventFilter(&watch);
    QCoreApplication::processEvents();
    QVERIFY(!platform::TrustedCasLoadStarted()); // not while the window is made

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(watch.paints > 0);
    QVERIFY(!watch.startedAtFirstPaint);
    // Started by itself, with nobody signing in.
    QTRY_VERIFY(platform::TrustedCasLoadStarted());
}

QTEST_MAIN(tst_FirstFrame)
#include "tst_FirstFrame.moc"
