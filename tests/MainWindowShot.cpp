// SPDX-License-Identifier: GPL-2.0-or-later
// tandril-screenshot: a helper, not a test. Signs in to the real stand-in service offscreen as a
// new user of the run command does (a demo account, the demo data, the status "Invisible" every
// session starts with) and writes one PNG of the main window: the picture the README shows.
//   tandril-screenshot [file.png]   (default: <build>/screenshots/tandril.png)
#include "StandIn.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "platform/TListView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

bool waitFor(const char* what, const std::function<bool()>& done, int timeoutMs = 20000)
{
    if (QTest::qWaitFor(done, timeoutMs))
        return true;
    std::fprintf(stderr, "tandril-screenshot: no %s\n", what);
    return false;
}

// The window on a plain background, in a thin outline: offscreen windows have no frame.
QImage framed(QWidget* window)
{
    const int margin = 24;
    const QImage shot = window->grab().toImage();
    QImage canvas(shot.size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    canvas.fill(QColor(0xd8, 0xdd, 0xe3));
    QPainter p(&canvas);
    p.drawImage(margin, margin, shot);
    p.setPen(QColor(0x8a, 0x93, 0x9d));
    p.drawRect(QRect(QPoint(margin, margin), shot.size()).adjusted(-1, -1, 0, 0));
    return canvas;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                 : QCoreApplication::applicationDirPath() +
                                       QStringLiteral("/../screenshots/tandril.png");

    // A fresh service holds the demo data, as on the first run. The mail source stays quiet so
    // that no notice comes while the picture is taken.
    StandInService service({QStringLiteral("--mail-interval"), QStringLiteral("3600")});
    if (!service.isReady()) {
        std::fprintf(stderr, "tandril-screenshot: the stand-in service did not start\n");
        return 1;
    }

    BoxRecorder boxes; // the unread-mail notice at sign-in: dismissed
    TForm1 form(service.clientSettings());
    form.show();
    if (!signInWindow(form, QStringLiteral("alice@tandril.test"), QStringLiteral("alice123"))) {
        std::fprintf(stderr, "tandril-screenshot: no sign-in\n");
        return 1;
    }
    // Signed in "Invisible"; the built-in contacts show their presence.
    if (!waitFor("echo contact", [&] {
            const auto echo = form.ListItems()->FindByEmail("echo@tandril.test");
            return echo && echo->ImageIndex == 0 && !form.ListItems()->SortPending();
        }))
        return 1;
    if (form.StatusCombo->currentText() != QStringLiteral("Invisible")) {
        std::fprintf(stderr, "tandril-screenshot: not signed in as Invisible\n");
        return 1;
    }
    QTest::qWait(0); // let the last layout settle before the window is grabbed

    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!framed(&form).save(out, "PNG")) {
        std::fprintf(stderr, "tandril-screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(QDir::cleanPath(QFileInfo(out).absoluteFilePath())));
    return 0;
}
