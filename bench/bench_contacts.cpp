// SPDX-License-Identifier: GPL-2.0-or-later
// Contact list benchmark: a shown main window receives "SYN" and N "LST" lines in one burst over
// loopback; timed until its "CHG HDN" arrives, then 10,000 presence lines; last, the 100,000
// contacts the list holds at most. Prints the figures.
#include "ProcStatus.h"
#include "UNotification.h"
#include "platform/TListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Runs the event loop in slices of at most 5 ms until done returns true, checking done before each
// slice. It returns false once more than timeoutMs (60 s by default) has passed, and the calls
// here go on either way.
template <typename Done> bool runUntil(Done done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// All figures except presenceMs come from one clock started just before the burst is written, so
// sortedMs includes syncMs and paintedMs includes both. presenceMs uses the same clock, restarted.
struct Figures
{
    double syncMs = 0;
    double sortedMs = 0;
    double paintedMs = 0;
    double presenceMs = 0;
    long rssGrowthKiB = 0;
};

Figures run(int contacts, bool presence)
{
    Figures figures;
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is then given to the form as its dispatch
    // server.
    server.listen(QHostAddress::LocalHost, 0);
    SessionSettings settings;
    settings.dispatchHost = "127.0.0.1";
    settings.dispatchPort = server.serverPort();
    auto form = std::make_unique<TForm1>(settings);
    form->show();
    form->Session().SignIn("me@tandril.test", "x");
    QTcpSocket* peer = nullptr;
    QByteArray received;
    // Takes the first pending connection only once. It reads right after connecting so bytes that
    // came before readyRead was hooked up are not lost, then waits for the client's first "VER ".
    runUntil([&] {
        if (!peer && (peer = server.nextPendingConnection())) {
            QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll(); });
            received += peer->readAll();
        }
        if (peer)
            received += peer->readAll();
        return peer && received.contains("VER ");
    });
    // Signed in as a server would answer, with an empty list; the list then comes again.
    const auto step = [&](const QByteArray& expected, const QByteArray& answer) {
        runUntil([&] { return received.contains(expected); });
        peer->write(answer);
    };
    step("VER 1 ", "VER 1 MSNP8 CVR0\r\n");
    step("CVR 2 ", "CVR 2 5.0.0540 5.0.0540 1.0.0000 http://d http://m\r\n");
    step("USR 3 ", "USR 3 OK me@tandril.test Me 1 0\r\n");
    step("SYN 4 ", "SYN 4 1 0 0\r\n");
    step("CHG 5 HDN 0\r\n", "CHG 5 HDN 0\r\n");
    runUntil([&] { return form->Session().SignedIn(); });
    // Cleared so the "CHG 5 HDN 0" already received cannot satisfy the wait for the client's next
    // " HDN 0" after the burst.
    received.clear();

    // Bits as a real list mixes them; percent-encoded names with accents.
    static const int bits[] = {11, 11, 11, 3, 9, 13, 1, 15, 5, 11};
    QByteArray burst = "SYN 9 1 " + QByteArray::number(contacts) + " 0\r\n";
    for (int i = 0; i < contacts; ++i)
        burst += "LST contact" + QByteArray::number(i) + "@tandril.test Contact%20%C3%A9" +
                 QByteArray::number((i * 7919) % contacts) + " " +
                 QByteArray::number(bits[i % 10]) + " 0\r\n";

    // Read before the burst, so the growth covers parsing, the list, the sort and the paint.
    const long rssBefore = bench::procStatusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    peer->write(burst);
    runUntil([&] { return received.contains(" HDN 0\r\n"); });
    figures.syncMs = double(clock.nsecsElapsed()) / 1e6;
    TListItems* items = form->ListItems();
    runUntil([&] { return !items->SortPending(); });
    figures.sortedMs = double(clock.nsecsElapsed()) / 1e6;
    // repaint() paints synchronously, so paintedMs includes a full paint of the window with the
    // new list.
    form->repaint();
    figures.paintedMs = double(clock.nsecsElapsed()) / 1e6;
    figures.rssGrowthKiB = bench::procStatusKiB("VmRSS:") - rssBefore;
    // A wrong count is only reported on stderr; the figures are still returned.
    if (items->Count() != contacts)
        std::fprintf(stderr, "expected %d items, have %d\n", contacts, items->Count());

    if (presence) {
        static const char* codes[] = {"NLN", "BSY", "IDL", "BRB", "AWY", "PHN", "LUN", "FLN"};
        QByteArray lines;
        // Every eighth line (i % 8 == 7) is an FLN. The others are NLN with one of the seven other
        // codes. With 10,000 contacts, i = 7 gives who = 733103 % 10000 = 3103, so "FLN
        // contact3103".
        for (int i = 0; i < 9999; ++i) {
            const int who = (i * 104729) % contacts;
            const char* code = codes[i % 8];
            if (code == std::string_view("FLN"))
                lines += "FLN contact" + QByteArray::number(who) + "@tandril.test\r\n";
            else
                lines += QByteArray("NLN ") + code + " contact" + QByteArray::number(who) +
                         "@tandril.test Contact%20%C3%A9" + QByteArray::number(who) + "\r\n";
        }
        // The last line renames contact0 to "Final". Lines on one connection are handled in order,
        // so seeing that name means every earlier presence line was processed.
        lines += "NLN NLN contact0@tandril.test Final\r\n";
        // Looked up before the clock restarts, so the lookup is not timed.
        const Contact* first = form->Session().Contacts().Find("contact0@tandril.test");
        clock.restart();
        peer->write(lines);
        runUntil([&] { return first->name == "Final" && !items->SortPending(); });
        figures.presenceMs = double(clock.nsecsElapsed()) / 1e6;
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen is used by default, but an explicit QT_QPA_PLATFORM is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The warm-up's figures are thrown away.
    run(1000, false); // warm-up: fonts, icons, sockets

    constexpr int Rounds = 5;
    std::vector<double> small, large, sortedLarge, paintedLarge, presence;
    long growth = 0;
    for (int round = 0; round < Rounds; ++round) {
        small.push_back(run(1000, false).syncMs);
        const Figures f = run(10000, true);
        large.push_back(f.syncMs);
        sortedLarge.push_back(f.sortedMs);
        paintedLarge.push_back(f.paintedMs);
        presence.push_back(f.presenceMs);
        // The memory figure is the largest growth over the rounds, not a median.
        growth = std::max(growth, f.rssGrowthKiB);
    }
    // The largest list the store keeps, once.
    const Figures full = run(100000, false);
    // Takes a copy and returns the middle element after sorting. With 5 rounds that is index 2,
    // the third smallest.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("SYN to CHG HDN, 1,000 contacts:   %8.1f ms (median of %d)\n", median(small),
                Rounds);
    std::printf("SYN to CHG HDN, 10,000 contacts:  %8.1f ms (median of %d)\n", median(large),
                Rounds);
    std::printf("  ... and the list sorted:        %8.1f ms\n", median(sortedLarge));
    std::printf("  ... and the window repainted:   %8.1f ms\n", median(paintedLarge));
    std::printf("ratio 10,000 / 1,000:             %8.1f\n", median(large) / median(small));
    std::printf("10,000 presence lines:            %8.1f ms\n", median(presence));
    // Bytes per contact is KiB × 1024 / 10,000. For example, 20,480 KiB of growth gives 2,097
    // bytes.
    std::printf("memory growth, 10,000 contacts:   %8ld KiB (%.0f bytes per contact, most of %d "
                "rounds)\n",
                growth, growth * 1024.0 / 10000, Rounds);
    std::printf("SYN to CHG HDN, 100,000 contacts: %8.1f ms (goal: under 500 ms)\n", full.syncMs);
    std::printf("  ... and the list sorted:        %8.1f ms\n", full.sortedMs);
    std::printf("memory growth, 100,000 contacts:  %8ld KiB (%.0f bytes per contact; goal: under "
                "2048)\n",
                full.rssGrowthKiB, full.rssGrowthKiB * 1024.0 / 100000);
    return 0;
}
