// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up benchmark: Tandril's main window (bench_startup_tandril, made as the program's entry
// makes it) against a bare Qt Widgets program of the same make-up (bench_startup_bare: a list of
// 1,000 rows, a combo box, two line edits, two buttons), each run afresh as a child process,
// offscreen, several runs each, medians printed.
//  - First frame: time from the start of the process to its first frame on the screen, CPU time
//    and peak memory by then.
//  - Signed in: Tandril signed in with 1,000 contacts and 10 chat windows open, against the bare
//    program after one TLS handshake: peak memory. The stand-in service runs in this process,
//    so that its own memory is not counted.
// Usage: bench_startup [runs]   (default 9 first-frame runs; a third as many signed-in runs)
#include "Service.h"
#include "StartupProbe.h"
#include "Store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int Contacts = 1000;
constexpr int ChatWindows = 10;

struct Frame
{
    double ms = 0;
    double cpuMs = 0;
    double peakKiB = 0;
};

// Runs program with args (its start time put first) and gives the words of its figures line. The
// event loop keeps turning meanwhile: the stand-in in this process answers the child.
QList<QByteArray> runChild(const QString& program, QStringList args)
{
    QProcess child;
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    args.prepend(QString::number(startup::monotonicNs()));
    child.start(program, args);
    loop.exec();
    if (child.state() != QProcess::NotRunning || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed:\n%s\n", qPrintable(program), qPrintable(args.join(' ')),
                     child.readAllStandardError().constData());
        child.kill();
        child.waitForFinished();
        return {};
    }
    return child.readAllStandardOutput().trimmed().split(' ');
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Frame medianFrame(const std::vector<Frame>& frames)
{
    std::vector<double> ms, cpu, peak;
    for (const Frame& f : frames) {
        ms.push_back(f.ms);
        cpu.push_back(f.cpuMs);
        peak.push_back(f.peakKiB);
    }
    return {median(ms), median(cpu), median(peak)};
}

bool frameOf(const QList<QByteArray>& line, std::vector<Frame>& frames)
{
    if (line.size() != 4 || line[0] != "frame")
        return false;
    frames.push_back({line[1].toDouble(), line[2].toDouble(), line[3].toDouble()});
    return true;
}

// Account b0@bench.test (password "bench") with contacts b1 to b1000 on its forward and allow
// lists, each with b0 on its own.
void seed(Store& store)
{
    // Built by appending: g++ 12 warns falsely (-Wrestrict) about operator+ on a literal and a
    // temporary string when optimising.
    auto name = [](int i) {
        std::string text = "b";
        text += std::to_string(i);
        return text;
    };
    auto email = [&](int i) { return name(i) + "@bench.test"; };
    store.begin();
    for (int i = 0; i <= Contacts; ++i)
        store.createAccount(email(i), "bench", name(i));
    Account* owner = store.find(email(0));
    for (int i = 1; i <= Contacts; ++i) {
        Account* contact = store.find(email(i));
        store.add(*owner, FL, *contact, contact->name);
        store.add(*owner, AL, *contact, contact->name);
        store.add(*contact, FL, *owner, owner->name);
        store.add(*contact, AL, *owner, owner->name);
    }
    store.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString bare = QStringLiteral(BENCH_STARTUP_BARE);
    const QString tandril = QStringLiteral(BENCH_STARTUP_TANDRIL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // First frame, the two programs taking turns so that a busy spell of the machine falls on
    // both; one run each first, unmeasured, puts their files in the page cache.
    std::vector<Frame> bareFrames, tandrilFrames;
    runChild(bare, {QStringLiteral("frame")});
    runChild(tandril, {QStringLiteral("frame")});
    for (int i = 0; i < runs; ++i)
        if (!frameOf(runChild(bare, {QStringLiteral("frame")}), bareFrames) ||
            !frameOf(runChild(tandril, {QStringLiteral("frame")}), tandrilFrames))
            return 1;
    const Frame b = medianFrame(bareFrames), t = medianFrame(tandrilFrames);
    std::printf("first frame, median of %d runs   time ms    CPU ms  peak MiB\n", runs);
    std::printf("  bare Qt Widgets program     %10.1f %9.1f %9.1f\n", b.ms, b.cpuMs,
                b.peakKiB / 1024);
    std::printf("  Tandril main window         %10.1f %9.1f %9.1f\n", t.ms, t.cpuMs,
                t.peakKiB / 1024);
    std::fflush(stdout);

    ServiceOptions options;
    options.dispatchPort = options.notificationPort = options.switchboardPort = 0;
    options.httpsPort = options.adminPort = 0; // any free ports
    options.certFile = QStringLiteral(TANDRIL_CERT_DIR "/server.pem");
    options.keyFile = QStringLiteral(TANDRIL_CERT_DIR "/server.key");
    options.bots = false;
    options.seed = false;
    Service service(options);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(error));
        return 1;
    }
    seed(service.store());
    const int signedRuns = std::max(1, runs / 3);
    std::vector<double> barePeaks, tandrilPeaks;
    for (int i = 0; i < signedRuns; ++i) {
        const QList<QByteArray> bareLine =
            runChild(bare, {QStringLiteral("tls"), QString::number(service.httpsPort()),
                            QStringLiteral(TANDRIL_CERT_DIR "/ca.pem")});
        const QList<QByteArray> tandrilLine =
            runChild(tandril, {QStringLiteral("signed-in"), QString::number(service.dispatchPort()),
                               QString::number(service.httpsPort())});
        if (bareLine.value(0) != "peak" || tandrilLine.value(0) != "peak" ||
            tandrilLine.value(3).toInt() != Contacts ||
            tandrilLine.value(5).toInt() != ChatWindows) {
            std::fprintf(stderr, "signed-in run failed: %s / %s\n", bareLine.join(' ').constData(),
                         tandrilLine.join(' ').constData());
            return 1;
        }
        barePeaks.push_back(bareLine.value(1).toDouble());
        tandrilPeaks.push_back(tandrilLine.value(1).toDouble());
    }
    const double bp = median(barePeaks), tp = median(tandrilPeaks);
    std::printf("peak memory, median of %d runs                          MiB\n", signedRuns);
    std::printf("  bare program after one TLS handshake              %9.1f\n", bp / 1024);
    std::printf("  Tandril signed in, %d contacts, %d chat windows %9.1f\n", Contacts, ChatWindows,
                tp / 1024);
    std::printf("first frame time ratio      %.3f (goal: 1.05 at most; CPU %.3f, memory %.3f)\n",
                t.ms / b.ms, t.cpuMs / b.cpuMs, t.peakKiB / b.peakKiB);
    std::printf("signed-in peak memory ratio %.3f (goal: 1.2 at most)\n", tp / bp);
    return 0;
}
