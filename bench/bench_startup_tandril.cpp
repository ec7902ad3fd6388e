// SPDX-License-Identifier: GPL-2.0-or-later
// Tandril's main window for bench_startup, made as the program's entry makes it. Run by
// bench_startup, never by hand:
//   bench_startup_tandril <start ns> frame      prints its first frame's figures and ends
//   bench_startup_tandril <start ns> signed-in <dispatch port> <HTTPS port>
//                                               signs in as b0@bench.test, opens ten chats, then
//                                               prints its peak memory
#include "StartupProbe.h"
#include "UNotification.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/TListView.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int Contacts = 1000;
constexpr int ChatWindows = 10;

// The window as the program's entry makes it: centred on the screen, then shown.
std::unique_ptr<TForm1> mainWindow(const SessionSettings& settings = {})
{
    platform::SetUpApplication();
    auto form = std::make_unique<TForm1>(settings);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form->move(frame.topLeft());
    }
    return form;
}

int tandrilFrame(long long startNs)
{
    auto form = mainWindow();
    startup::onFirstFrame(form.get(), [startNs] {
        startup::printFrame(startNs);
        std::_Exit(0);
    });
    form->show();
    return QCoreApplication::exec();
}

// Signs in as account b0 of the stand-in on dispatchPort and httpsPort, opens a chat with each
// of the first ten contacts, and prints the peak memory once settled.
int tandrilSignedIn(quint16 dispatchPort, quint16 httpsPort)
{
    // Questions the list may raise are answered at once.
    platform::SetMessageBoxHandler(
        [](const platform::MessageBoxRequest& request, platform::BoxAnswered answered) {
            if (answered)
                answered(request.buttons == platform::BoxButtons::YesNo ? platform::BoxResult::No
                                                                        : platform::BoxResult::Ok);
        });
    SessionSettings settings;
    settings.dispatchHost = "127.0.0.1";
    settings.dispatchPort = dispatchPort;
    settings.nexusUrl = "https://127.0.0.1:" + std::to_string(httpsPort) + "/rdr/pprdr.asp";
    auto form = mainWindow(settings);
    TForm1* window = form.get();
    // Signed in at once, racing the load of the system's CAs that the first frame starts.
    startup::onFirstFrame(window, [window] { window->Session().SignIn("b0@bench.test", "bench"); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [window, &poll] {
        if (window->Session().Contacts().Count() < Contacts)
            return;
        // "En ligne": chats may start once the server has confirmed it.
        if (window->StatusCombo->currentIndex() != 0) {
            window->StatusCombo->setCurrentIndex(0);
            emit window->StatusCombo->activated(0);
        }
        if (!window->Chats().MayStartConversation())
            return;
        poll.stop();
        window->ListItems()->SortNow();
        for (int i = 0; i < ChatWindows; ++i) {
            window->ListView1->SetSelectedRow(i);
            window->ListView1DblClick();
        }
        QTimer::singleShot(2000, [window] {
            std::printf("peak %ld contacts %d chats %zu\n", bench::procStatusKiB("VmHWM:"),
                        window->Session().Contacts().Count(), window->ChatWindows.size());
            std::fflush(stdout);
            std::_Exit(0);
        });
    });
    poll.start(50);
    QTimer::singleShot(60000, [] {
        std::fprintf(stderr, "not signed in with %d contacts after 60 s\n", Contacts);
        std::_Exit(1);
    });
    form->show();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const long long startNs = std::atoll(argv[1]);
    QApplication app(argc, argv);
    if (qstrcmp(argv[2], "frame") == 0)
        return tandrilFrame(startNs);
    if (argc == 5 && qstrcmp(argv[2], "signed-in") == 0)
        return tandrilSignedIn(quint16(std::atoi(argv[3])), quint16(std::atoi(argv[4])));
    return 2;
}
