// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the stand-in's HTTPS login server and its caps against crowds and clients that do not
// play by the rules: a burst larger than the handshake cap, a flood of TLS handshakes that are
// never finished, bad request heads from a client that keeps sending, and clients past a server's
// connection cap.
#include "StandIn.h"

#include "PassportServer.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QByteArray NexusRequest = "GET /rdr/pprdr.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// One HTTPS client: sends its request once encrypted and collects what comes back.
class HttpsClient
{
public:
    HttpsClient(quint16 port, const QByteArray& request)
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(&m_socket, &QSslSocket::encrypted, &m_socket,
                         [this, request] { m_socket.write(request); });
        QObject::connect(&m_socket, &QSslSocket::readyRead, &m_socket,
                         [this] { m_reply += m_socket.readAll(); });
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }

    bool answered() const { return m_reply.contains("\r\n\r\n"); }
    const QByteArray& reply() const { return m_reply; }

private:
    QSslSocket m_socket;
    QByteArray m_reply;
};

} // namespace

class TestStandInHttps : public QObject
{
    Q_OBJECT
private slots:
    void burstLargerThanTheHandshakeCapIsServed();
    void unfinishedHandshakesEndAtTheTimeLimit();
    void refusalsAreHeard_data();
    void refusalsAreHeard();
    void clientsPastTheConnectionCapWait_data();
    void clientsPastTheConnectionCapWait();
};

void TestStandInHttps::burstLargerThanTheHandshakeCapIsServed()
{
    // Many clients dialling at once, ten times as many as may be in handshake: they queue and
    // are all served rather than thrown out.
    constexpr int Cap = 4;
    constexpr int Burst = 10 * Cap;
    StandInService service(
        {QStringLiteral("--no-bots"), QStringLiteral("--max-handshakes"), QString::number(Cap)});
    QVERIFY(service.isReady());
    std::vector<std::unique_ptr<HttpsClient>> burst;
    for (int i = 0; i < Burst; ++i)
        burst.push_back(std::make_unique<HttpsClient>(service.httpsPort(), NexusRequest));
    auto answered = [&] {
        int n = 0;
        for (const auto& client : burst)
            n += client->answered();
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(answered(), Burst, 30000);
    for (const auto& client : burst)
        QVERIFY2(client->reply().startsWith("HTTP/1.1 200 "), client->reply().constData());
    // And a whole sign-in still goes through.
    StandInClient ns;
    QVERIFY(signIn(service, ns, "bob@tandril.test", "bob123"));
}

void TestStandInHttps::unfinishedHandshakesEndAtTheTimeLimit()
{
    constexpr int Cap = 8;
    StandInService service({QStringLiteral("--no-bots"), QStringLiteral("--max-handshakes"),
                            QString::number(Cap), QStringLiteral("--handshake-timeout"),
                            QStringLiteral("2")});
    QVERIFY(service.isReady());
    // Connections that never send their hello, twice as many as may be in handshake: the first
    // take every slot, the others wait in the listen queue.
    constexpr int Flood = 2 * Cap;
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < Flood; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, service.httpsPort());
        QVERIFY(flood.back()->waitForConnected(5000));
    }
    // A real client behind them gets in once the flood's slots are freed by the time limit.
    StandInClient ns;
    QVERIFY(signIn(service, ns, "bob@tandril.test", "bob123"));
    auto ended = [&] {
        int n = 0;
        for (const auto& socket : flood)
            n += socket->state() == QAbstractSocket::UnconnectedState;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), Flood, 10000);
}

void TestStandInHttps::refusalsAreHeard_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    const QByteArray filler = "X-Filler: " + QByteArray(17 * 1024, 'a') + "\r\n";
    QTest::newRow("head over the limit, unfinished")
        << QByteArray("GET /rdr/pprdr.asp HTTP/1.1\r\n" + filler) << QByteArray("431");
    QTest::newRow("whole head over the limit")
        << QByteArray("GET /rdr/pprdr.asp HTTP/1.1\r\n" + filler + "\r\n") << QByteArray("431");
    QTest::newRow("bare line feeds")
        << QByteArray("GET /rdr/pprdr.asp HTTP/1.1\nHost: 127.0.0.1\n\n") << QByteArray("400");
    QTest::newRow("no request line") << QByteArray("\r\n\r\n") << QByteArray("400");
    QTest::newRow("a body sent with POST")
        << QByteArray("POST /login2.srf HTTP/1.1\r\nContent-Length: 600000\r\n\r\n")
        << QByteArray("405");
}

void TestStandInHttps::refusalsAreHeard()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    StandInService service({QStringLiteral("--no-bots")});
    QVERIFY(service.isReady());
    // A client that sends all it has before it reads, much more than the service reads: it
    // must find the answer once it is done, not a reset that fails its sending.
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.httpsPort());
    QVERIFY(client.waitForEncrypted(10000));
    client.write(request + QByteArray(512 * 1024, 'x'));
    while (client.state() == QAbstractSocket::ConnectedState &&
           (client.bytesToWrite() > 0 || client.encryptedBytesToWrite() > 0))
        QVERIFY2(client.waitForBytesWritten(10000), qPrintable(client.errorString()));
    QByteArray reply = client.readAll();
    while (!reply.contains("\r\n\r\n") && client.waitForReadyRead(10000))
        reply += client.readAll();
    QVERIFY2(reply.startsWith("HTTP/1.1 " + status + " "), reply.constData());
    // The service carries on.
    QCOMPARE(passportGet(service.nexusUrl()).status, 200);
}

void TestStandInHttps::clientsPastTheConnectionCapWait_data()
{
    QTest::addColumn<bool>("firstSignsIn");
    // A signed-in client leaves; an idle one is ended at its login time limit.
    QTest::newRow("a client leaves") << true;
    QTest::newRow("an idle client times out") << false;
}

void TestStandInHttps::clientsPastTheConnectionCapWait()
{
    QFETCH(bool, firstSignsIn);
    StandInService service({QStringLiteral("--no-bots"), QStringLiteral("--max-connections"),
                            QStringLiteral("1"), QStringLiteral("--login-timeout"),
                            QStringLiteral("1")});
    QVERIFY(service.isReady());
    StandInClient first;
    if (firstSignsIn)
        QVERIFY(signIn(service, first, "bob@tandril.test", "bob123"));
    else
        QVERIFY(first.connectTo(service.notificationPort()));
    // The next client is past the cap: its connection waits in the listen queue, unanswered.
    StandInClient next;
    QVERIFY(next.connectTo(service.notificationPort()));
    next.command("VER", "MSNP8 CVR0");
    if (firstSignsIn) {
        // The server has worked through a request of the first since.
        first.linesBeforePong();
        QVERIFY(next.entries().empty());
        QVERIFY(next.isConnected());
        first.close();
    }
    const auto reply = next.waitFor("VER", 10000);
    QVERIFY(reply);
    QCOMPARE(reply->line, QByteArray("VER 1 MSNP8 CVR0"));
}

QTEST_GUILESS_MAIN(TestStandInHttps)
#include "tst_StandInHttps.moc"
