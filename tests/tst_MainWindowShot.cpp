// Renders the signed-in main window with a mixed contact list offscreen and saves it as
// <build>/screenshots/main-window.png for people to look at.
#include "ContactsFixture.h"

#include <QDir>
#include <QtTest>

class tst_MainWindowShot : public QObject
{
    Q_OBJECT
private slots:
    void signedInWindow();
};

// Signs in a form session and shows the window, then feeds in a contact list and presences. The
// window is grabbed and written to disk after a check that the image covers the whole window.
void tst_MainWindowShot::signedInWindow()
{
    FormSession s;
    QVERIFY(s.connect());
    BoxRecorder boxes;
    s.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s.form));

    // The lines go straight to ProcessLine, with no server involved. Nine list entries carry
    // percent-encoded names, and presences follow for six of them, so the rest stay offline.
    const char* const lines[] = {
        "SYN 1 20 9 0",
        "LST alice@tandril.test Alice%20Martin 11 0",
        "LST bruno@tandril.test Bruno 11 0",
        "LST chloe@tandril.test Chlo%C3%A9 11 0",
        "LST emile@tandril.test %C3%89mile 15 0",
        "LST zoe@tandril.test Zo%C3%A9 11 0",
        "LST remi@tandril.test R%C3%A9mi 13 0",
        "LST sam@tandril.test Sam 3 0",
        "LST yann@tandril.test Yann 11 0",
        "LST xavier@tandril.test Xavier 11 0",
        "CHG 10 HDN",
        "ILN 11 NLN alice@tandril.test Alice%20Martin",
        "ILN 11 BSY bruno@tandril.test Bruno",
        "ILN 11 AWY chloe@tandril.test Chlo%C3%A9",
        "ILN 11 PHN zoe@tandril.test Zo%C3%A9",
        "ILN 11 LUN emile@tandril.test %C3%89mile",
        "ILN 11 NLN sam@tandril.test Sam",
    };
    for (const char* line : lines)
        s.form.ProcessLine(line);
    s.form.StatusCombo->setCurrentIndex(0);
    // Waits until no sort is pending, so the image shows the contacts in their final order.
    QTRY_VERIFY(!s.form.ListView1->Items()->SortPending());
    QVERIFY(s.form.LoginPanel->isHidden());

    // The folder sits beside the test binary's folder; mkpath also succeeds when it already
    // exists.
    const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).absoluteFilePath("main-window.png");
    const QImage shot = s.form.grab().toImage();
    // grab works in device pixels, so the expected size is the widget size times the pixel ratio:
    // 800x600 at ratio 2 gives 1600x1200.
    QCOMPARE(shot.size(), s.form.size() * shot.devicePixelRatio());
    QVERIFY(shot.save(path));
    qInfo("saved %s", qPrintable(QDir::cleanPath(path)));
}

QTEST_MAIN(tst_MainWindowShot)
#include "tst_MainWindowShot.moc"
