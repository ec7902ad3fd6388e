// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile-server benchmark: the real main window, offscreen, against scripted servers on loopback
// that flood it, loop it or stop reading. Each attack lasts a few seconds; per attack it prints
// the process's peak memory and the longest time its event loop did not answer (a 1 ms timer in
// the client measures the gaps between its ticks). The servers run in a child process (this
// program started again with "--serve <attack>"), so their own buffers are not counted. The login
// service is an HTTPS server with a certificate of the build's test CA.
#include "HttpsFixture.h"
#include "ProcStatus.h"
#include "UNotification.h"
#include "USw.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int AttackMs = 3000;

// Resets VmHWM to the present resident size (Linux 4.0 and later).
bool resetPeak()
{
    QFile clear("/proc/self/clear_refs");
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// ---------------------------------------------------------------- the servers (child process)

// Writes what next() makes while the peer takes it, keeping at most 256 KiB queued.
void flood(QTcpSocket* socket, std::function<QByteArray()> next)
{
    auto refill = [socket, next] {
        while (socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 256 * 1024)
            socket->write(next());
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

QByteArray repeated(const QByteArray& line, int times)
{
    QByteArray out;
    out.reserve(line.size() * times);
    for (int i = 0; i < times; ++i)
        out += line;
    return out;
}

// The notification server's part of each attack, given the connection and the port.
void serveNotification(const QByteArray& attack, QTcpSocket* socket, quint16 port)
{
    static qint64 counter = 0;
    const QByteArray here = "127.0.0.1:" + QByteArray::number(port);
    if (attack == "chl-unread") {
        socket->setReadBufferSize(4096); // never reads: the client's answers pile up
        flood(socket, [] { return repeated("CHL 0 15570131571988941333\r\n", 1000); });
    } else if (attack == "lst-endless") {
        socket->write("SYN 1 1 2000000000 0\r\n");
        flood(socket, [] {
            QByteArray out;
            for (int i = 0; i < 1000; ++i)
                out += "LST c" + QByteArray::number(counter++) + "@tandril.test Contact 11 0\r\n";
            return out;
        });
    } else if (attack == "xfr-loop") {
        socket->write("XFR 1 NS " + here + " 0 127.0.0.1:1863\r\n");
    } else if (attack == "presence") {
        QByteArray list = "SYN 1 1 1000 0\r\n";
        for (int i = 0; i < 1000; ++i)
            list += "LST c" + QByteArray::number(i) + "@tandril.test C 11 0\r\n";
        socket->write(list);
        flood(socket, [] {
            static const char* codes[] = {"NLN", "BSY", "AWY", "IDL", "LUN"};
            QByteArray out;
            for (int i = 0; i < 1000; ++i, ++counter)
                out += QByteArray("NLN ") + codes[counter % 5] + " c" +
                       QByteArray::number(counter % 1000) + "@tandril.test Name" +
                       QByteArray::number(counter) + "\r\n";
            return out;
        });
    } else if (attack == "invitations") {
        flood(socket, [here] {
            QByteArray out;
            for (int i = 0; i < 100; ++i, ++counter)
                out += "RNG " + QByteArray::number(counter) + " " + here + " CKI 1.2 p" +
                       QByteArray::number(counter) + "@tandril.test P\r\n";
            return out;
        });
    } else if (attack == "reverse-adds") {
        flood(socket, [] {
            QByteArray out;
            for (int i = 0; i < 1000; ++i)
                out += "ADD 0 RL 1 r" + QByteArray::number(counter++) + "@tandril.test R\r\n";
            return out;
        });
    } else if (attack == "garbage") {
        flood(socket, [] {
            QByteArray out(64 * 1024, '\0');
            for (char& c : out) {
                counter = counter * 6364136223846793005LL + 1442695040888963407LL;
                c = char(counter >> 56);
            }
            return out;
        });
    } else if (attack == "endless-line") {
        flood(socket, [] { return QByteArray(64 * 1024, 'x'); });
    } else if (attack == "mail-flood") {
        // Mail payloads of many header lines each, one unread-count notice in every one.
        flood(socket, [] {
            QByteArray payload = "MIME-Version: 1.0\r\nContent-Type: "
                                 "text/x-msmsgsinitialemailnotification; charset=UTF-8\r\n\r\n"
                                 "Inbox-Unread: " +
                                 QByteArray::number(counter++) + "\r\n";
            payload += repeated("Inbox-URL: /cgi-bin/HoTMaiL?curmbox=F000000001\r\n", 1000);
            return "MSG Hotmail Hotmail " + QByteArray::number(payload.size()) + "\r\n" + payload;
        });
    } else if (attack == "huge-length") {
        socket->write("NOT 2000000000\r\n");
        flood(socket, [] { return QByteArray(64 * 1024, 'y'); });
    } else if (attack.startsWith("sb-")) {
        socket->write("RNG 1 " + here + " CKI 1.2 bob@tandril.test Bob\r\n");
    } else if (attack.startsWith("login-")) {
        socket->write("USR 3 TWN S lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Emsn%2Ecom,"
                      "ct=1062764229,kpp=1,kv=5,ver=2.1.0173.1,tpf=43f8a4c8ed940c04e3740be46c4d1619"
                      "\r\n");
    }
}

// The login service's part: the nexus sends the client on to a login address whose answer has
// a header that never ends, or a refusal whose body never ends.
void serveLogin(const QByteArray& attack, HttpsFixture* https)
{
    https->on("/rdr/pprdr.asp", [https](const HttpsFixture::Request&) {
        return "HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.Net,DALogin=127.0.0.1:" +
               QByteArray::number(https->port()) + "/login2.srf\r\n";
    });
    if (attack == "login-endless-head")
        https->stream("/login2.srf", "HTTP/1.1 200 OK\r\n",
                      "X-Padding: " + QByteArray(16384, 'h') + "\r\n");
    else
        https->stream("/login2.srf",
                      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 "
                      "da-status=failed\r\nContent-Length: 2000000000\r\n\r\n",
                      QByteArray(16384, 'b'));
}

// The switchboard's part: the session opens, then the flood.
void serveSwitchboard(const QByteArray& attack, QTcpSocket* socket)
{
    socket->write("IRO 1 1 1 bob@tandril.test Bob\r\nANS 1 OK\r\n");
    const QByteArray text = "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
    if (attack == "sb-errors") {
        flood(socket, [] { return repeated("216 1\r\n", 2000); });
    } else if (attack == "sb-big-messages") {
        QByteArray all;
        for (int i = 0; i < 35; ++i) {
            QByteArray payload = text + QByteArray(1024 * 1024 - text.size(), 'm');
            all +=
                "MSG bob@tandril.test Bob " + QByteArray::number(payload.size()) + "\r\n" + payload;
        }
        socket->write(all);
    } else if (attack == "sb-typing") {
        const QByteArray typing = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\n"
                                  "TypingUser: bob@tandril.test\r\n\r\n";
        const QByteArray one =
            "MSG bob@tandril.test Bob " + QByteArray::number(typing.size()) + "\r\n" + typing;
        flood(socket, [one] { return repeated(one, 200); });
    } else if (attack == "sb-unread" || attack == "sb-unread-long") {
        socket->setReadBufferSize(4096); // the client types, nothing is read
    } else if (attack == "sb-huge-length") {
        socket->write("MSG bob@tandril.test Bob 2000000000\r\n");
        flood(socket, [] { return QByteArray(64 * 1024, 'z'); });
    }
}

int serve(const QByteArray& attack)
{
    auto* server = new QTcpServer;
    if (!server->listen(QHostAddress::LocalHost))
        return 1;
    const quint16 port = server->serverPort();
    // The first connection is the notification server's; with a switchboard attack the next ones
    // are switchboards.
    QObject::connect(server, &QTcpServer::newConnection, [=] {
        static int connections = 0;
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            std::printf("connection\n");
            std::fflush(stdout);
            if (socket->readBufferSize() == 0)
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (socket->readBufferSize() == 0)
                        socket->readAll();
                });
            const bool switchboard = attack.startsWith("sb-") || attack == "invitations";
            if (switchboard && connections > 0)
                serveSwitchboard(attack, socket);
            else
                serveNotification(attack, socket, port);
            ++connections;
        }
    });
    auto* https = new HttpsFixture;
    serveLogin(attack, https);
    std::printf("%u %u\n", unsigned(port), unsigned(https->port()));
    std::fflush(stdout);
    // The attack ends on time even when the client stalls: what is sent by then is all it gets.
    QTimer::singleShot(AttackMs, QCoreApplication::instance(), &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// ---------------------------------------------------------------- the client

struct Result
{
    long peakKiB = 0;
    double longestStallMs = 0;
    int boxes = 0;
    int connections = 0;
};

int g_boxes = 0;

// Runs the event loop for ms, measuring the longest gap between ticks of a 1 ms timer.
double runMeasured(int ms, const std::function<void()>& eachTick = {})
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (eachTick)
            eachTick();
        if (now > qint64(ms) * 1000000)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return double(longest) / 1e6;
}

Result attack(const QString& self, const QByteArray& name)
{
    Result result;
    QProcess server;
    server.start(self, {"--serve", QString::fromLatin1(name)});
    if (!server.waitForReadyRead(5000))
        return result;
    const QList<QByteArray> ports = server.readLine().trimmed().split(' ');
    const quint16 port = quint16(ports.value(0).toUInt());
    // Each attack's login service has its own port.
    SessionSettings settings;
    settings.dispatchHost = "127.0.0.1";
    settings.dispatchPort = port;
    settings.nexusUrl = "https://127.0.0.1:" + ports.value(1).toStdString() + "/rdr/pprdr.asp";

    auto form = std::make_unique<TForm1>(settings);
    form->show();
    runMeasured(100); // settled before measuring
    g_boxes = 0;
    resetPeak();
    form->Session().SignIn("alice@tandril.test", "secret");

    std::function<void()> typing;
    if (name == "sb-unread" || name == "sb-unread-long") {
        // Long lines typed into the chat window as fast as the loop turns: without end, or 130
        // pasted lines of 16,384 characters.
        const bool pasted = name == "sb-unread-long";
        const QString line(pasted ? 16384 : 1400, QLatin1Char('t'));
        auto left = std::make_shared<int>(pasted ? 130 : -1);
        typing = [&form, line, left, pasted] {
            if (*left == 0 || form->ChatWindows.empty() || !form->ChatWindows.front().second)
                return;
            auto* edit = form->ChatWindows.front().second->findChild<QLineEdit*>("Edit1");
            if (!edit)
                return;
            --*left;
            // Pasted as the user would (an undoable edit), not set.
            if (pasted)
                edit->insert(line);
            else
                edit->setText(line);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
            QCoreApplication::sendEvent(edit, &press);
        };
    }
    result.longestStallMs = runMeasured(AttackMs, typing);
    result.peakKiB = bench::procStatusKiB("VmHWM:");
    result.boxes = g_boxes;

    server.kill();
    server.waitForFinished(5000);
    result.connections = int(server.readAllStandardOutput().count("connection\n"));
    form.reset();
    runMeasured(200); // windows deleted later go now
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--serve") == 0) {
        QCoreApplication app(argc, argv);
        return serve(argv[2]);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform warns at every window brought to the front (one per reverse-list
    // question): thousands of lines that would bury the figures.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.contains(QLatin1String("does not support raise()")))
                previous(type, context, text);
        });
    // Every box is answered at once ("No" to questions): counted, never waited on.
    platform::SetMessageBoxHandler(
        [](const platform::MessageBoxRequest& request, platform::BoxAnswered answered) {
            ++g_boxes;
            if (answered)
                answered(request.buttons == platform::BoxButtons::YesNo ? platform::BoxResult::No
                                                                        : platform::BoxResult::Ok);
        });

    const QString self = QCoreApplication::applicationFilePath();
    static const char* attacks[] = {
        "chl-unread",         "lst-endless",        "xfr-loop",       "presence",
        "invitations",        "reverse-adds",       "mail-flood",     "garbage",
        "endless-line",       "huge-length",        "sb-errors",      "sb-big-messages",
        "sb-typing",          "sb-unread",          "sb-unread-long", "sb-huge-length",
        "login-endless-head", "login-endless-body",
    };
    QList<QByteArray> chosen;
    for (int i = 1; i < argc; ++i)
        chosen << argv[i];

    attack(self, "garbage"); // warm-up: fonts, icons, sockets
    std::printf("%-16s %10s %12s %7s %12s\n", "attack", "peak MiB", "stall ms", "boxes",
                "connections");
    for (const char* name : attacks) {
        if (!chosen.isEmpty() && !chosen.contains(name))
            continue;
        const Result r = attack(self, name);
        std::printf("%-16s %10.1f %12.1f %7d %12d\n", name, r.peakKiB / 1024.0, r.longestStallMs,
                    r.boxes, r.connections);
        std::fflush(stdout);
    }
    std::printf("goals: under 100 MiB and under 250 ms for every attack; %d s each\n",
                AttackMs / 1000);
    return 0;
}
