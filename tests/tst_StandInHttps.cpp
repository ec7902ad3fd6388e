// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the stand-in's HTTPS login server against clients that do not play by the rules: a
// request head with bare LF line ends, and a flood of TLS handshakes that are never finished.
#include "StandIn.h"

#include "PassportServer.h"

#include <QSslSocket>
#include <QTest>

#include <memory>
#include <vector>

class TestStandInHttps : public QObject
{
    Q_OBJECT
private slots:
    void bareLineFeedsAreABadRequest();
    void unfinishedHandshakesAreBounded();
};

void TestStandInHttps::bareLineFeedsAreABadRequest()
{
    StandInService service({QStringLiteral("--no-bots")});
    QVERIFY(service.isReady());
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), service.httpsPort());
    QVERIFY(socket.waitForEncrypted(10000));
    socket.write("GET /rdr/pprdr.asp HTTP/1.1\nHost: 127.0.0.1\n\n");
    // Answered, not left to the connection's time limit (which closes without a word).
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT((reply += socket.readAll()).contains("\r\n\r\n"), 5000);
    QVERIFY2(reply.startsWith("HTTP/1.1 400 "), reply.constData());
}

void TestStandInHttps::unfinishedHandshakesAreBounded()
{
    StandInService service({QStringLiteral("--no-bots")});
    QVERIFY(service.isReady());
    // Connections that never send their hello, three times as many as may be in handshake.
    constexpr int Flood = 3 * int(PassportServer::MaxHandshakes);
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < Flood; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, service.httpsPort());
        QVERIFY(flood.back()->waitForConnected(5000));
    }
    // The oldest are ended at once rather than held until their time limit, the newest stay.
    auto ended = [&] {
        int n = 0;
        for (const auto& socket : flood)
            n += socket->state() == QAbstractSocket::UnconnectedState;
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(ended(), Flood - int(PassportServer::MaxHandshakes), 10000);
    QCOMPARE(flood.back()->state(), QAbstractSocket::ConnectedState);
    // A client that does finish its handshake is served.
    QCOMPARE(passportGet(service.nexusUrl()).status, 200);
}

QTEST_GUILESS_MAIN(TestStandInHttps)
#include "tst_StandInHttps.moc"
