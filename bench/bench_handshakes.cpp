// SPDX-License-Identifier: GPL-2.0-or-later
// The stand-in against TLS handshakes that are never finished: N connections to its HTTPS port
// on 127.0.0.1, each sending a TLS client hello and then nothing, held for a few seconds and
// dropped, over a few rounds. Prints the service's resident memory at start, with the connections
// open (the peak) and after they are dropped, and how long a real client takes to sign in (the
// whole protocol, its two HTTPS requests included) while they are open (goal: under 1 s).
//   bench_handshakes [--connections N] [--rounds R]
// TANDRIL_STANDIN_PROGRAM=<tandril-server> measures another build of the service.
#include "ProcStatus.h"
#include "StandIn.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A client hello as Qt's TLS client sends it, caught by a plain listener of our own; sent again
// as is on each flood connection (the handshake stops at the server's answer).
QByteArray clientHello()
{
    QTcpServer catcher;
    if (!catcher.listen(QHostAddress::LocalHost))
        return {};
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), catcher.serverPort());
    if (!catcher.waitForNewConnection(5000))
        return {};
    std::unique_ptr<QTcpSocket> peer(catcher.nextPendingConnection());
    QByteArray hello;
    (void)QTest::qWaitFor(
        [&] {
            hello += peer->readAll();
            // A TLS record: type, version (2 bytes), length (2 bytes), then that many bytes.
            return hello.size() >= 5 &&
                   hello.size() >= 5 + ((uchar(hello[3]) << 8) | uchar(hello[4]));
        },
        5000);
    return hello;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int connections = 500;
    int rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--connections"))
            connections = qBound(1, args[i + 1].toInt(), 900);
        else if (args[i] == QLatin1String("--rounds"))
            rounds = qBound(1, args[i + 1].toInt(), 10);
    }
    const QByteArray hello = clientHello();
    StandInService service({QStringLiteral("--no-bots")});
    if (hello.isEmpty() || !service.isReady()) {
        std::fprintf(stderr, "bench_handshakes: no client hello or no service\n");
        return 2;
    }
    const qint64 pid = service.processId();
    std::printf("bench_handshakes: %d unfinished TLS handshakes a round, %d rounds\n", connections,
                rounds);
    std::printf("service at start: %ld MiB\n", bench::procStatusKiB("VmRSS:", pid) / 1024);
    for (int round = 1; round <= rounds; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < connections; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, service.httpsPort());
            if (!socket->waitForConnected(5000))
                break;
            socket->write(hello);
            flood.push_back(std::move(socket));
        }
        QTest::qWait(1000); // the service answers each hello
        QElapsedTimer signInTime;
        signInTime.start();
        StandInClient client;
        const bool signedIn = signIn(service, client, "bob@tandril.test", "bob123");
        const qint64 signInMs = signInTime.elapsed();
        client.close();
        QTest::qWait(1000);
        const long open = bench::procStatusKiB("VmRSS:", pid) / 1024;
        flood.clear();
        QTest::qWait(2000);
        std::printf("round %d: a real client %s in %lld ms, %ld MiB with the connections open, "
                    "%ld MiB after they are dropped\n",
                    round, signedIn ? "signed in" : "failed to sign in",
                    static_cast<long long>(signInMs), open,
                    bench::procStatusKiB("VmRSS:", pid) / 1024);
        std::fflush(stdout);
    }
    return 0;
}
