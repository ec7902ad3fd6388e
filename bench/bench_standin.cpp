// SPDX-License-Identifier: GPL-2.0-or-later
// bench_standin: load test of the stand-in service. Starts tandril-server, creates accounts with
// 50 contacts each (admin SEED), has as many bare TLS handshakes made at once on its HTTPS port as
// there are clients, then signs 500 scripted clients in at once through the dispatch server, the
// nexus and the login over HTTPS and the notification server, and has every client change its
// status several times. Prints sign-ins per second against bare handshakes per second at the same
// concurrency, presence notices per second and the server's peak resident memory (VmHWM). Fails
// when any sign-in fails, and in the full run when sign-ins go at less than 0.35 of the
// handshake rate (a sign-in makes two HTTPS requests: 0.5 is the ceiling).
//   bench_standin [clients [contacts [rounds]]] [--short] [--server <tandril-server>]
// --short: 300 clients, 10 contacts, 2 rounds, no line-splitting figures (CI).
#include "Framing.h"
#include "LineReader.h"
#include "ProcStatus.h"
#include "ProtocolText.h"
#include "md5.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Settings
{
    // Defaults are the full run; --short lowers them to 300/10/2, and positional arguments then
    // override either set.
    int clients = 500;
    int contacts = 50;
    int rounds = 10; // status changes per client
};

struct Ports
{
    // Zero until read from the server's first stdout line; a key missing from that line leaves its
    // port at 0.
    quint16 dispatch = 0, https = 0, admin = 0;
};

QSslConfiguration trustBuildCa()
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Adds the CA from the build's certificate directory to the defaults, so the server's
    // certificate verifies; each TLS socket gets its own copy.
    ssl.addCaCertificates(QStringLiteral(TANDRIL_CERT_DIR "/ca.pem"));
    return ssl;
}

// One scripted client: dispatch, Passport, notification server, then status changes.
class Client : public QObject
{
    Q_OBJECT
public:
    Client(QByteArray account, const Ports& ports, const Settings& settings)
        : m_account(std::move(account)), m_ports(ports), m_settings(settings),
          m_reader([](const framing::Words& words) {
              // A line whose first word is MSG carries its payload length in its fourth word, and
              // that many bytes are read with it as one frame; e.g. "MSG a b 120" takes the next
              // 120 bytes; every other line has no payload.
              const auto length =
                  words.view(1) == "MSG" ? framing::parseLength(words.view(4)) : std::nullopt;
              return length ? framing::Payload::bytes(*length) : framing::Payload::none();
          })
    {
        connect(&m_tcp, &QTcpSocket::readyRead, this, &Client::onRead);
        connect(&m_tcp, &QTcpSocket::errorOccurred, this, [this] {
            // Errors after sign-in are not counted, so only failed sign-ins make the run fail.
            if (m_stage != Stage::SignedIn)
                fail("socket error");
        });
    }

    void start()
    {
        m_stage = Stage::Dispatch;
        // QTcpSocket buffers writes made while connecting, so the three commands below go out once
        // the connection is up.
        m_tcp.connectToHost(QHostAddress::LocalHost, m_ports.dispatch);
        send("VER", "MSNP8 CVR0");
        send("CVR", "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " + m_account);
        send("USR", "TWN I " + m_account);
    }

    void changeStatus(const QByteArray& code) { send("CHG", code); }
    int presenceNotices() const { return m_notices; }
    bool failed() const { return m_failed; }
    bool isSignedIn() const { return m_stage == Stage::SignedIn; }

signals:
    void signedIn();
    void statusConfirmed();

private:
    enum class Stage { Dispatch, Notification, Passport, SignedIn };

    void send(const QByteArray& command, const QByteArray& arguments)
    {
        // Each command gets the next transaction id, starting at 1 and counting on across the
        // redirect to the notification server.
        m_tcp.write(command + ' ' + QByteArray::number(m_trid++) + ' ' + arguments + "\r\n");
    }

    void fail(const char* why)
    {
        // Only the first failure is logged; errors raised while the dispatch connection is aborted
        // for a redirect are ignored.
        if (m_failed || (m_stage == Stage::Dispatch && m_redirecting))
            return;
        m_failed = true;
        std::fprintf(stderr, "%s: %s\n", m_account.constData(), why);
    }

    void onRead()
    {
        const QByteArray bytes = m_tcp.readAll();
        // Appends whatever arrived, then drains every complete command; a partial line stays in
        // the reader for the next read.
        m_reader.append(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        framing::LineReader::Frame frame;
        // handle() may clear the reader (a redirection); the next call then finds nothing.
        while (m_reader.next(frame) == framing::LineReader::Status::Command)
            handle(QByteArray::fromStdString(frame.words.line()));
    }

    void handle(const QByteArray& line)
    {
        if (line.startsWith("XFR ") && line.contains(" NS ")) {
            const QByteArray address = line.split(' ').value(3);
            // abort() can emit errorOccurred synchronously; the flag makes fail() ignore it.
            m_redirecting = true;
            m_tcp.abort();
            // Drops bytes still buffered from the dispatch connection so they are not read as
            // notification-server lines.
            m_reader.clear();
            m_redirecting = false;
            m_stage = Stage::Notification;
            m_tcp.connectToHost(QHostAddress::LocalHost,
                                quint16(address.mid(address.indexOf(':') + 1).toUInt()));
            // The notification server gets the same three-command opening as the dispatch server.
            send("VER", "MSNP8 CVR0");
            send("CVR", "0x0409 winnt 5.1 i386 MSNMSGR 5.0.0540 MSMSGS " + m_account);
            send("USR", "TWN I " + m_account);
        } else if (line.startsWith("USR ") && line.contains(" TWN S ")) {
            // The text after "TWN S " is the challenge handed on to the HTTPS login.
            passport(line.mid(line.indexOf("TWN S ") + 6));
        } else if (line.startsWith("USR ") && line.contains(" OK ")) {
            // Sign-in accepted: asks for the contact list from version 0.
            send("SYN", "0");
        } else if (line.startsWith("SYN ")) {
            // The fourth field is taken as the number of LST lines to expect; with 0 the client
            // goes online at once, with 50 it goes online after the 50th LST line.
            m_pending = line.split(' ').value(3).toInt();
            if (m_pending == 0)
                send("CHG", "NLN");
        } else if (line.startsWith("LST ")) {
            if (--m_pending == 0)
                send("CHG", "NLN");
        } else if (line.startsWith("CHG ")) {
            if (m_stage != Stage::SignedIn) {
                // The first CHG reply marks the sign-in (signedIn fires once); later CHG replies
                // confirm the status changes made from main.
                m_stage = Stage::SignedIn;
                emit signedIn();
            } else {
                emit statusConfirmed();
            }
        } else if (line.startsWith("NLN ") || line.startsWith("FLN ")) {
            // Counted from the first one, including notices that arrive before sign-in ends; main
            // takes the count at sign-in as its baseline.
            ++m_notices;
        } else if (line.startsWith("CHL ")) {
            const QByteArray challenge = line.split(' ').value(2);
            // The answer is the MD5 hex of the challenge plus a fixed suffix, 32 characters.
            const std::string digest = DigestHex(challenge.toStdString() + "B3NQW?LKTR8ZP%HD");
            // Written directly instead of through send(): the 32-byte digest follows the command
            // line as its payload, with no CR LF after it.
            m_tcp.write("QRY " + QByteArray::number(m_trid++) + " MJRG3105B!84DCD0 32\r\n" +
                        QByteArray::fromStdString(digest));
        } else if (line.size() >= 3 && line[0] >= '0' && line[0] <= '9') {
            fail(line.constData());
        }
    }

    // One GET over a new TLS connection; done gets the whole answer once the server closes.
    void httpsGet(const QByteArray& request, std::function<void(const QByteArray&)> done)
    {
        // A child of the client, deleted later once the server closes the connection.
        auto* tls = new QSslSocket(this);
        tls->setSslConfiguration(trustBuildCa());
        // Shared so the bytes gathered by readyRead are still there when the disconnected handler
        // runs.
        auto reply = std::make_shared<QByteArray>();
        connect(tls, &QSslSocket::encrypted, tls, [tls, request] { tls->write(request); });
        connect(tls, &QSslSocket::readyRead, tls, [tls, reply] { *reply += tls->readAll(); });
        // The answer counts as complete only when the server closes the connection.
        connect(tls, &QSslSocket::disconnected, this, [tls, reply, done = std::move(done)] {
            tls->deleteLater();
            done(*reply);
        });
        // A close by the server ends the answer (above); any other error ends the sign-in.
        connect(tls, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            // RemoteHostClosedError is the normal end of an answer, handled by the disconnected
            // handler.
            if (error != QAbstractSocket::RemoteHostClosedError)
                fail("HTTPS connection failed");
        });
        tls->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_ports.https);
    }

    // The nexus, then the login address it gives.
    void passport(const QByteArray& challenge)
    {
        m_stage = Stage::Passport;
        httpsGet("GET /rdr/pprdr.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                 [this, challenge](const QByteArray& nexus) {
                     // Only the presence of DALogin= is checked; the login request goes to the
                     // same HTTPS port either way.
                     if (!nexus.contains("DALogin=")) {
                         fail("no nexus answer");
                         return;
                     }
                     login(challenge);
                 });
    }

    void login(const QByteArray& challenge)
    {
        // The '@' of the account is percent-encoded in a copy, the password is fixed, and the
        // challenge is appended as received.
        const QByteArray request =
            "GET /login2.srf HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: MSMSGS\r\n"
            "Authorization: Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Emsn%2Ecom,"
            "sign-in=" +
            QByteArray(m_account).replace('@', "%40") + ",pwd=bench," + challenge + "\r\n\r\n";
        httpsGet(request, [this](const QByteArray& reply) {
            // The ticket is the text between "from-PP='" (9 characters) and the next quote; e.g.
            // from-PP='t=abc' gives t=abc.
            const qsizetype start = reply.indexOf("from-PP='");
            if (start < 0) {
                fail("Passport refused");
                return;
            }
            const qsizetype end = reply.indexOf('\'', start + 9);
            // Back on the still-open notification connection, the ticket completes the USR
            // exchange.
            m_stage = Stage::Notification;
            send("USR", "TWN S " + reply.mid(start + 9, end - start - 9));
        });
    }

    QByteArray m_account;
    Ports m_ports;
    Settings m_settings;
    // Carries the dispatch connection first, then the notification connection after the XFR
    // redirect.
    QTcpSocket m_tcp;
    framing::LineReader m_reader;
    Stage m_stage = Stage::Dispatch;
    int m_trid = 1;
    // LST lines still expected before the first CHG.
    int m_pending = 0;
    // Cumulative NLN and FLN lines received, never reset.
    int m_notices = 0;
    bool m_failed = false;
    // True only around the abort() of a redirect.
    bool m_redirecting = false;
};

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Polls the condition between event-loop passes of at most 50 ms each, so a timeout may be
    // noticed up to one pass late; returns false on timeout.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

QByteArray admin(quint16 port, const QByteArray& command)
{
    // Blocking one-shot exchange: one command line, then reads until the reply holds a newline or
    // 60 s pass with no data.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(5000);
    socket.write(command + "\r\n");
    QByteArray reply;
    while (!reply.contains('\n') && socket.waitForReadyRead(60000))
        reply += socket.readAll();
    // Trimmed, so "OK\r\n" compares equal to "OK"; an empty result means no reply.
    return reply.trimmed();
}

} // namespace

// One command line of the longest length with the most words (a space at every other byte, or
// every byte), split and read the way the servers read it: the time of one line, in µs.
void measureLineSplitting()
{
    // Longest text of a command line without its CR LF.
    const std::size_t longest = framing::MaxLineLength - 2; // CR LF end the line
    struct Case
    {
        const char* name;
        std::string line;
    };
    std::vector<Case> cases;
    std::string versions = "VER 1";
    // Adds " A" while the line still fits; e.g. with longest 10, "VER 1" grows to 7 then 9 and
    // stops, since 11 > 10.
    while (versions.size() + 2 <= longest)
        versions += " A";
    cases.push_back({"VER, one-letter words", versions});
    // 5 + (longest − 5) bytes: exactly the longest line.
    cases.push_back({"VER, only spaces", "VER 1" + std::string(longest - 5, ' ')});
    for (const Case& c : cases) {
        constexpr int Runs = 200;
        qint64 best = -1, total = 0;
        std::size_t sink = 0;
        for (int run = 0; run < Runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            // The timed work is building Words, the version reply and touching every word.
            const framing::Words words(c.line);
            bool supported = false;
            // sink gathers sizes and is printed mod 10, so the timed work is not dropped as
            // unused.
            sink += standin::versionReply(words, supported).size();
            for (std::size_t i = 1; i <= words.size(); ++i)
                sink += words.view(i).size();
            const qint64 ns = timer.nsecsElapsed();
            total += ns;
            // Best is the fastest of 200 runs; the mean is the total divided by 200.
            best = best < 0 ? ns : std::min(best, ns);
        }
        // The word count is recomputed here, outside the timed part.
        std::printf("line splitting, %s (%zu bytes, %zu words): best %.1f us, mean %.1f us "
                    "[%zu]\n",
                    c.name, c.line.size(), framing::Words(c.line).size(), double(best) / 1000,
                    double(total) / Runs / 1000, sink % 10);
    }
}

// n TLS handshakes started at once on port, each closed once done: the seconds until all have
// ended, and how many did not finish.
double bareHandshakes(quint16 port, int n, int& unfinished)
{
    // Sockets live until the function returns, so none is destroyed mid-handshake.
    std::vector<std::unique_ptr<QSslSocket>> sockets;
    int ended = 0;
    unfinished = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        QSslSocket* tls = socket.get();
        tls->setSslConfiguration(trustBuildCa());
        // Each socket ends once: encrypted, or failed before.
        QObject::connect(tls, &QSslSocket::encrypted, tls, [tls, &ended] {
            // The property marks the socket as ended, so the error from the later close is not
            // counted again.
            tls->setProperty("ended", true);
            ++ended;
            tls->disconnectFromHost();
        });
        QObject::connect(tls, &QSslSocket::errorOccurred, tls, [tls, &ended, &unfinished] {
            // Only an error before encryption counts as unfinished; sockets still pending at the
            // 120 s limit count in neither.
            if (tls->property("ended").isNull()) {
                tls->setProperty("ended", true);
                ++ended;
                ++unfinished;
            }
        });
        tls->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        sockets.push_back(std::move(socket));
    }
    waitUntil([&] { return ended == n; }, 120000);
    // Seconds from the first connect, returned even after a timeout.
    return timer.elapsed() / 1000.0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Settings settings;
    QStringList args = app.arguments();
    // --short and --server are removed first so the positional arguments keep their indices; e.g.
    // "--short 100" gives 100 clients, 10 contacts, 2 rounds.
    const bool shortRun = args.removeAll(QStringLiteral("--short")) > 0;
    QString serverProgram = QStringLiteral(TANDRIL_SERVER_EXE);
    if (const qsizetype at = args.indexOf(QStringLiteral("--server"));
        at > 0 && at + 1 < args.size()) {
        serverProgram = args[at + 1];
        args.remove(at, 2);
    }
    if (shortRun) {
        settings.clients = 300;
        settings.contacts = 10;
        settings.rounds = 2;
    } else {
        // Line splitting is measured only in the full run, before the server starts.
        measureLineSplitting();
    }
    if (args.size() > 1)
        settings.clients = args[1].toInt();
    if (args.size() > 2)
        settings.contacts = args[2].toInt();
    if (args.size() > 3)
        settings.rounds = args[3].toInt();

    QTemporaryDir dir;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 everywhere lets the server pick free ports and report them; the database lives in the
    // temporary directory, removed at exit.
    server.start(serverProgram, {QStringLiteral("--dispatch-port"),
                                 QStringLiteral("0"),
                                 QStringLiteral("--ns-port"),
                                 QStringLiteral("0"),
                                 QStringLiteral("--sb-port"),
                                 QStringLiteral("0"),
                                 QStringLiteral("--https-port"),
                                 QStringLiteral("0"),
                                 QStringLiteral("--admin-port"),
                                 QStringLiteral("0"),
                                 QStringLiteral("--database"),
                                 dir.filePath(QStringLiteral("bench.sqlite")),
                                 QStringLiteral("--no-bots"),
                                 QStringLiteral("--no-seed"),
                                 QStringLiteral("--challenge-interval"),
                                 QStringLiteral("30"),
                                 QStringLiteral("--cert"),
                                 QStringLiteral(TANDRIL_CERT_DIR "/server.pem"),
                                 QStringLiteral("--key"),
                                 QStringLiteral(TANDRIL_CERT_DIR "/server.key")});
    if (!server.waitForStarted() || !server.waitForReadyRead(20000)) {
        std::fprintf(stderr, "tandril-server did not start\n");
        return 1;
    }
    // The first stdout line is read as space-separated key=value pairs; other keys are ignored.
    const QByteArray ready = server.readLine().trimmed();
    Ports ports;
    for (const QByteArray& part : ready.split(' ')) {
        const QList<QByteArray> kv = part.split('=');
        if (kv.value(0) == "dispatch")
            ports.dispatch = quint16(kv.value(1).toUInt());
        else if (kv.value(0) == "https")
            ports.https = quint16(kv.value(1).toUInt());
        else if (kv.value(0) == "admin")
            ports.admin = quint16(kv.value(1).toUInt());
    }
    // Peak resident memory of the idle server, in KiB, as the baseline for the later figures.
    const long idleRss = bench::procStatusKiB("VmHWM:", server.processId());

    QElapsedTimer seedTimer;
    seedTimer.start();
    // The client account names below begin with the same prefix b.
    const QByteArray seeded = admin(ports.admin, "SEED b " + QByteArray::number(settings.clients) +
                                                     " " + QByteArray::number(settings.contacts));
    if (seeded != "OK") {
        std::fprintf(stderr, "SEED failed: %s\n", seeded.constData());
        return 1;
    }
    const qint64 seedMs = seedTimer.elapsed();

    std::vector<std::unique_ptr<Client>> clients;
    int signedIn = 0;
    int confirmed = 0;
    for (int i = 0; i < settings.clients; ++i) {
        clients.push_back(
            std::make_unique<Client>("b" + QByteArray::number(i) + "@bench.test", ports, settings));
        // The counters are captured by reference and only touched on this thread's event loop.
        QObject::connect(clients.back().get(), &Client::signedIn, [&] { ++signedIn; });
        QObject::connect(clients.back().get(), &Client::statusConfirmed, [&] { ++confirmed; });
    }
    // Bare TLS handshakes at the same concurrency on the same port: what the sign-ins are
    // measured against.
    int unfinishedHandshakes = 0;
    // Run before any client starts, with as many handshakes as there are clients, on the same
    // HTTPS port.
    const double handshakeSeconds =
        bareHandshakes(ports.https, settings.clients, unfinishedHandshakes);
    std::printf("bare TLS handshakes: %d at once in %.2f s = %.0f handshakes/s, %d unfinished\n",
                settings.clients, handshakeSeconds, settings.clients / handshakeSeconds,
                unfinishedHandshakes);
    std::fflush(stdout);

    QElapsedTimer timer;
    timer.start();
    for (auto& c : clients)
        c->start();
    auto failures = [&] {
        int n = 0;
        for (const auto& c : clients)
            n += c->failed();
        return n;
    };
    // Waits until every client has either signed in or failed, or 120 s have passed.
    waitUntil([&] { return signedIn + failures() == settings.clients; }, 120000);
    if (signedIn != settings.clients) {
        std::fprintf(stderr, "sign-in failed: %d of %d signed in\n", signedIn, settings.clients);
        std::printf("sign-in failed: %d of %d signed in\n", signedIn, settings.clients);
        server.terminate();
        server.waitForFinished(5000);
        return 1;
    }
    const double signInSeconds = timer.elapsed() / 1000.0;
    // Equal to sign-in rate over handshake rate; e.g. handshakes in 2 s and sign-ins in 5 s give
    // 0.4.
    const double ratio = handshakeSeconds / signInSeconds;
    const long rssAfterSignIn = bench::procStatusKiB("VmHWM:", server.processId());
    std::printf("sign-ins: %d in %.2f s = %.0f sign-ins/s (dispatch + HTTPS nexus and login + "
                "notification + SYN of %d contacts + first CHG), %.2f of the bare handshake "
                "rate (goal at least 0.35, ceiling 0.5)\n",
                settings.clients, signInSeconds, settings.clients / signInSeconds,
                settings.contacts, ratio);
    std::fflush(stdout);

    // Every client watches its `contacts` forward contacts; each status change of a client
    // reaches those who have it on their forward list.
    int expectedNotices = 0;
    for (const auto& c : clients)
        expectedNotices += c->presenceNotices();
    const QByteArray codes[] = {"BSY", "AWY", "BRB", "PHN", "LUN", "IDL", "NLN"};
    timer.restart();
    // All clients send the same code in a round, cycling through the seven codes: round 0 BSY,
    // round 6 NLN, round 7 BSY again.
    for (int round = 0; round < settings.rounds; ++round)
        for (auto& c : clients)
            c->changeStatus(codes[round % 7]);
    // Each change reaches `contacts` watchers; e.g. 500 clients × 10 rounds × 50 contacts =
    // 250,000 more notices.
    expectedNotices += settings.clients * settings.rounds * settings.contacts;
    auto notices = [&] {
        int total = 0;
        for (const auto& c : clients)
            total += c->presenceNotices();
        return total;
    };
    const bool allNotices = waitUntil(
        [&] {
            // Every change confirmed and at least the expected notices received; extra notices do
            // not fail the check.
            return confirmed == settings.clients * settings.rounds && notices() >= expectedNotices;
        },
        120000);
    const double presenceSeconds = timer.elapsed() / 1000.0;
    // Peak after the presence phase; VmHWM never falls, so the three figures only rise.
    const long peakRss = bench::procStatusKiB("VmHWM:", server.processId());

    std::printf("clients %d, contacts each %d, status changes each %d\n", settings.clients,
                settings.contacts, settings.rounds);
    std::printf("seeding (admin SEED): %lld ms\n", static_cast<long long>(seedMs));
    std::printf("presence: %d changes, %d notices received%s in %.2f s = %.0f notices/s\n",
                settings.clients * settings.rounds, notices(), allNotices ? "" : " (INCOMPLETE)",
                presenceSeconds, notices() / presenceSeconds);
    std::printf("server peak RSS (VmHWM): idle %ld KiB, after sign-ins %ld KiB, end %ld KiB\n",
                idleRss, rssAfterSignIn, peakRss);

    server.terminate();
    server.waitForFinished(5000);
    // The server is stopped before any failing exit code is returned.
    if (!allNotices)
        return 1;
    // The rate goal holds for the full run; the short one (CI, on a shared machine) checks that
    // every client signs in.
    if (!shortRun && ratio < 0.35) {
        std::printf("sign-in rate below 0.35 of the bare handshake rate\n");
        return 1;
    }
    return 0;
}

#include "bench_standin.moc"
