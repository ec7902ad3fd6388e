// SPDX-License-Identifier: GPL-2.0-or-later
// tandril-screenshot: a helper, not a test. Signs in to the real stand-in service offscreen, with
// a few other demo accounts online, chats with the echo contact and writes one PNG of the main
// window next to the chat window: the picture the README shows.
//   tandril-screenshot [file.png]   (default: <build>/screenshots/tandril.png)
#include "StandIn.h"
#include "TestSupport.h"
#include "UNotification.h"
#include "USw.h"
#include "platform/TListView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTextEdit>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

bool waitFor(const char* what, const std::function<bool()>& done, int timeoutMs = 20000)
{
    if (QTest::qWaitFor(done, timeoutMs))
        return true;
    std::fprintf(stderr, "tandril-screenshot: no %s\n", what);
    return false;
}

void type(QWidget* edit, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The two windows side by side on a plain background, tops aligned, each in a thin outline.
QImage sideBySide(QWidget* left, QWidget* right)
{
    const int margin = 24;
    const QImage a = left->grab().toImage();
    const QImage b = right->grab().toImage();
    QImage canvas(margin * 3 + a.width() + b.width(), margin * 2 + std::max(a.height(), b.height()),
                  QImage::Format_RGB32);
    canvas.fill(QColor(0xd8, 0xdd, 0xe3));
    QPainter p(&canvas);
    p.drawImage(margin, margin, a);
    p.drawImage(margin * 2 + a.width(), margin, b);
    // Offscreen windows have no frame: a thin outline stands in for it.
    p.setPen(QColor(0x8a, 0x93, 0x9d));
    p.drawRect(QRect(QPoint(margin, margin), a.size()).adjusted(-1, -1, 0, 0));
    p.drawRect(QRect(QPoint(margin * 2 + a.width(), margin), b.size()).adjusted(-1, -1, 0, 0));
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

    // The mail source stays quiet; the built-in contacts (the echo among them) act.
    StandInService service({QStringLiteral("--mail-interval"), QStringLiteral("3600")});
    if (!service.isReady()) {
        std::fprintf(stderr, "tandril-screenshot: the stand-in service did not start\n");
        return 1;
    }
    // A few of alice's contacts online, each with another presence.
    std::vector<std::unique_ptr<StandInClient>> others;
    const struct
    {
        const char* account;
        const char* password;
        const char* status;
    } online[] = {{"bob@tandril.test", "bob123", "NLN"},
                  {"chloe@tandril.test", "chloe123", "AWY"},
                  {"claire@tandril.test", "p,w%d", "BSY"}};
    for (const auto& o : online) {
        others.push_back(std::make_unique<StandInClient>());
        if (!signInAndSetStatus(service, *others.back(), o.account, o.password, o.status)) {
            std::fprintf(stderr, "tandril-screenshot: %s did not sign in\n", o.account);
            return 1;
        }
    }

    NotificationSession::NexusUrl = service.nexusUrl().toStdString();
    NotificationSession::LoginUrl.clear();
    BoxRecorder boxes; // a built-in contact adds the user: answered Yes
    TForm1 form;
    form.show();
    form.Session().ClientSocket1()->setPort(service.dispatchPort());
    form.UserEdit->setText(QStringLiteral("alice@tandril.test"));
    form.PassEdit->setText(QStringLiteral("alice123"));
    form.Button1Click();
    if (!waitFor("sign-in", [&] { return form.StatusCombo->isEnabled(); }))
        return 1;
    form.StatusCombo->setCurrentIndex(0); // "En ligne", as the user picks it
    emit form.StatusCombo->activated(0);

    const TListItem* echo = nullptr;
    if (!waitFor("echo contact", [&] {
            echo = form.ListView1->Items()->FindByEmail("echo@tandril.test");
            return echo && echo->ImageIndex == 0 && !form.ListView1->Items()->SortPending();
        }))
        return 1;
    const QModelIndex at = form.ListView1->model()->index(form.ListView1->Items()->RowOf(echo), 0);
    form.ListView1->scrollTo(at);
    const QPoint centre = form.ListView1->visualRect(at).center();
    QTest::mouseClick(form.ListView1->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(form.ListView1->viewport(), Qt::LeftButton, {}, centre);
    TSwForm* chat = nullptr;
    for (const auto& [email, window] : form.ChatWindows)
        if (email == "echo@tandril.test")
            chat = window.data();
    if (!chat || !waitFor("switchboard", [&] { return chat->session().SessionOpen(); }))
        return 1;

    auto* input = chat->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    auto* view = chat->findChild<QTextEdit*>(QStringLiteral("RichEdit1"));
    const QString text = QStringLiteral("Bonjour ! Tu m'entends ?");
    type(input, text);
    if (!waitFor("echo", [&] { return view->toPlainText() == text + "\n" + text; }))
        return 1;
    type(input, QStringLiteral("Parfait, à tout à l'heure."));
    if (!waitFor("second echo",
                 [&] { return view->toPlainText().count(QLatin1Char('\n')) == 3; }))
        return 1;
    QTest::qWait(0); // let the last layout settle before the windows are grabbed

    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!sideBySide(&form, chat).save(out, "PNG")) {
        std::fprintf(stderr, "tandril-screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(QDir::cleanPath(QFileInfo(out).absoluteFilePath())));
    return 0;
}
