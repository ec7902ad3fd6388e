// SPDX-License-Identifier: GPL-2.0-or-later
// tandril-screenshot: a helper, not a test. Signs in to the real stand-in service offscreen as a
// new user of the run command does (a demo account, the demo data) and writes one PNG of the main
// window, of a chat window with the echo contact, or of both side by side: the pictures the
// README shows.
//   tandril-screenshot [--window main|chat|both] [--scale factor] [--dark] [file.png]
// The main window alone is shown as a session starts, "Invisible"; a chat needs "En ligne". The
// scale is the screen's (Qt's scale factor), --dark a dark colour scheme with the Fusion style.
// Default file: <build>/screenshots/tandril.png.
#include "StandIn.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "USw.h"
#include "platform/TListView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>
#include <QTextEdit>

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

// The windows side by side on a plain background, each in a thin outline: offscreen windows
// have no frame. Sizes are logical; the picture has the screen's device pixels.
QImage framed(const std::vector<QWidget*>& windows, bool dark)
{
    const int margin = 24;
    std::vector<QImage> shots;
    QSize size(margin, 0);
    qreal ratio = 1.0;
    for (QWidget* window : windows) {
        shots.push_back(window->grab().toImage());
        ratio = shots.back().devicePixelRatio();
        const QSize logical = window->size();
        size = QSize(size.width() + logical.width() + margin,
                     std::max(size.height(), logical.height() + 2 * margin));
    }
    QImage canvas(size * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(dark ? QColor(0x12, 0x14, 0x16) : QColor(0xd8, 0xdd, 0xe3));
    QPainter p(&canvas);
    p.setPen(dark ? QColor(0x4d, 0x53, 0x59) : QColor(0x8a, 0x93, 0x9d));
    int x = margin;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const QRect at(QPoint(x, margin), windows[i]->size());
        p.drawImage(at, shots[i]);
        p.drawRect(at.adjusted(-1, -1, 0, 0));
        x += at.width() + margin;
    }
    return canvas;
}

// Opens a chat with the echo contact by a double click on it, as the user does, and exchanges
// two lines with it.
TSwForm* chatWithEcho(TForm1& form)
{
    form.ListItems()->SortNow();
    const QModelIndex at =
        form.ListView1->model()->index(form.ListItems()->RowOf("echo@tandril.test"), 0);
    const QPoint centre = form.ListView1->visualRect(at).center();
    QTest::mouseClick(form.ListView1->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(form.ListView1->viewport(), Qt::LeftButton, {}, centre);
    if (form.ChatWindows.size() != 1) {
        std::fprintf(stderr, "tandril-screenshot: no chat window\n");
        return nullptr;
    }
    TSwForm* chat = form.ChatWindows.front().second;
    if (!waitFor("switchboard", [&] { return chat->session().SessionOpen(); }))
        return nullptr;
    auto* input = chat->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* view = chat->findChild<QTextEdit*>(QStringLiteral("RichEdit1"));
    QStringList shown;
    for (const QString& text : {QStringLiteral("Bonjour écho, tu m'entends ?"),
                                QStringLiteral("Les couleurs restent lisibles.")}) {
        typeText(input, text);
        QTest::keyClick(input, Qt::Key_Return);
        shown << text << text;
        if (!waitFor("echo", [&] { return view->toPlainText() == shown.join(QLatin1Char('\n')); }))
            return nullptr;
    }
    return chat;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The scale must be known before the application starts: Qt reads it once.
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--scale") == 0)
            qputenv("QT_SCALE_FACTOR", argv[i + 1]);
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption windowOption(QStringLiteral("window"),
                                          QStringLiteral("main, chat or both (default: main)."),
                                          QStringLiteral("which"), QStringLiteral("main"));
    const QCommandLineOption scaleOption(QStringLiteral("scale"),
                                         QStringLiteral("The screen's scale factor."),
                                         QStringLiteral("factor"), QStringLiteral("1"));
    const QCommandLineOption darkOption(QStringLiteral("dark"),
                                        QStringLiteral("A dark colour scheme (Fusion style)."));
    parser.addOptions({windowOption, scaleOption, darkOption});
    parser.addPositionalArgument(QStringLiteral("file.png"), QStringLiteral("Where to write."));
    parser.process(app);
    const QString which = parser.value(windowOption);
    if (which != QLatin1String("main") && which != QLatin1String("chat") &&
        which != QLatin1String("both")) {
        std::fprintf(stderr, "tandril-screenshot: --window takes main, chat or both\n");
        return 2;
    }
    const bool dark = parser.isSet(darkOption);
    if (dark) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(darkPalette());
    }
    const QString out = parser.positionalArguments().value(
        0, QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/tandril.png"));

    // A fresh service holds the demo data, as on the first run. The mail source stays quiet so
    // that no notice comes while the picture is taken.
    StandInService service({QStringLiteral("--mail-interval"), QStringLiteral("3600")});
    if (!service.isReady()) {
        std::fprintf(stderr, "tandril-screenshot: the stand-in service did not start\n");
        return 1;
    }

    BoxRecorder boxes; // the unread-mail notice and a built-in contact's question: answered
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

    std::vector<QWidget*> windows;
    if (which != QLatin1String("chat"))
        windows.push_back(&form);
    if (which != QLatin1String("main")) {
        // A chat needs a visible status.
        if (!pickOnline(form)) {
            std::fprintf(stderr, "tandril-screenshot: not online\n");
            return 1;
        }
        TSwForm* chat = chatWithEcho(form);
        if (!chat)
            return 1;
        windows.push_back(chat);
    }
    // Let the last layout settle before the windows are grabbed.
    if (!waitFor("sorted list", [&] { return !form.ListItems()->SortPending(); }))
        return 1;
    QTest::qWait(0);

    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!framed(windows, dark).save(out, "PNG")) {
        std::fprintf(stderr, "tandril-screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(QDir::cleanPath(QFileInfo(out).absoluteFilePath())));
    return 0;
}
