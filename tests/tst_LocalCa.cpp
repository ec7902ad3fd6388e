// The installed set-up's certificates: the stand-in makes its own CA, limited to its own names,
// in the user's data folder; the client trusts that CA there and nothing it signs for another site.
#include "HttpsFixture.h"
#include "LocalCertificates.h"
#include "StandIn.h"
#include "platform/HttpsGet.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QTemporaryDir>
#include <QTest>

using platform::HttpsFailure;
using platform::HttpsGet;

namespace {

QByteArray readAll(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool run(const QString& folder, const QStringList& args)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), args);
    if (openssl.waitForFinished(60000) && openssl.exitCode() == 0)
        return true;
    qWarning("openssl %s: %s", qPrintable(args.join(' ')), openssl.readAll().constData());
    return false;
}

// A server certificate for subjectAltName san, signed with the stand-in's CA key, as
// <folder>/leaf.pem and .key.
bool signWithLocalCa(const QString& folder, const QString& san)
{
    QFile ext(folder + QStringLiteral("/leaf.ext"));
    if (!ext.open(QIODevice::WriteOnly) ||
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                  san.toLatin1() + '\n') < 0)
        return false;
    ext.close();
    const QString ca = platform::LocalCaFolder();
    return run(folder, {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key",
                        "-out", "leaf.csr", "-subj", "/CN=leaf"}) &&
           run(folder,
               {"x509", "-req", "-in", "leaf.csr", "-CA", ca + "/ca.pem", "-CAkey", ca + "/ca.key",
                "-set_serial", "7", "-out", "leaf.pem", "-days", "30", "-extfile", "leaf.ext"});
}

HttpsFailure fetchFrom(const QString& certificate)
{
    HttpsFixture https(certificate);
    https.on("/a", [](const HttpsFixture::Request&) { return QByteArray("HTTP/1.1 200 OK\r\n"); });
    const QByteArray url = https.url("/a");
    return HttpsGet(std::string(url.constData(), std::size_t(url.size())), "").failure;
}

} // namespace

class tst_LocalCa : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void standInMakesItsOwnCaThatTheClientTrusts();
    void caVouchesOnlyForTheStandInsNames_data();
    void caVouchesOnlyForTheStandInsNames();
    void unconstrainedCaInItsPlaceIsIgnored();

private:
    QTemporaryDir m_data; // the user's data folder, for this process and the stand-in it starts
};

void tst_LocalCa::initTestCase()
{
    QVERIFY(m_data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    QCOMPARE(platform::LocalCaFolder(), m_data.path() + QStringLiteral("/tandril/certs"));
}

void tst_LocalCa::standInMakesItsOwnCaThatTheClientTrusts()
{
    const QDir folder(platform::LocalCaFolder());
    StandInService service({QStringLiteral("--no-bots"), QStringLiteral("--own-ca")});
    QVERIFY(service.isReady());

    const auto cas = QSslCertificate::fromPath(folder.filePath("ca.pem"));
    QCOMPARE(cas.size(), 1);
    bool constrained = false;
    for (const QSslCertificateExtension& e : cas.first().extensions())
        constrained |= e.name() == QLatin1String("nameConstraints") && e.isCritical();
    QVERIFY(constrained);
    const QString text = cas.first().toText();
    for (const char* name : {"DNS:localhost", "DNS:tandril.test", "IP:127.0.0.1/255.255.255.255"})
        QVERIFY2(text.contains(QLatin1String(name)), name);
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    for (const char* key : {"ca.key", "server.key"})
        QCOMPARE(QFile::permissions(folder.filePath(key)) & QFile::Permissions(QFlag(0x7077)),
                 ownerOnly);

    // The client reaches the stand-in's login over HTTPS with nothing but that CA file.
    const auto answer = HttpsGet(service.nexusUrl().toStdString(), "");
    QCOMPARE(int(answer.failure), int(HttpsFailure::None));
    QVERIFY(answer.headers.rfind("HTTP/1.1 ", 0) == 0);

    // A second start keeps the CA, which the client already trusts.
    const QByteArray caBefore = readAll(folder.filePath("ca.pem"));
    service.stop();
    QVERIFY(service.restart());
    QCOMPARE(readAll(folder.filePath("ca.pem")), caBefore);
    QCOMPARE(int(HttpsGet(service.nexusUrl().toStdString(), "").failure), int(HttpsFailure::None));
}

void tst_LocalCa::caVouchesOnlyForTheStandInsNames_data()
{
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the stand-in's address") << "IP:127.0.0.1" << true;
    QTest::newRow("and a name in its domain") << "IP:127.0.0.1,DNS:login.tandril.test" << true;
    QTest::newRow("and another site") << "IP:127.0.0.1,DNS:bank.example" << false;
    QTest::newRow("and another address") << "IP:127.0.0.1,IP:192.0.2.1" << false;
    QTest::newRow("a look-alike domain") << "IP:127.0.0.1,DNS:eviltandril.test" << false;
}

void tst_LocalCa::caVouchesOnlyForTheStandInsNames()
{
    QFETCH(QString, names);
    QFETCH(bool, trusted);
    LocalCertificates own;
    QString error;
    QVERIFY2(EnsureLocalCertificates(platform::LocalCaFolder(), &own, &error), qPrintable(error));
    QTemporaryDir leaf;
    QVERIFY(signWithLocalCa(leaf.path(), names));
    QCOMPARE(int(fetchFrom(leaf.filePath("leaf"))),
             int(trusted ? HttpsFailure::None : HttpsFailure::Certificate));
}

void tst_LocalCa::unconstrainedCaInItsPlaceIsIgnored()
{
    // The build's "untrusted" certificate is signed by a CA without a name constraint.
    const QString caFile = platform::LocalCaFolder() + QStringLiteral("/ca.pem");
    const QByteArray saved = readAll(caFile);
    QFile::remove(caFile);
    QVERIFY(QFile::copy(QStringLiteral(TANDRIL_CERT_DIR "/otherca.pem"), caFile));
    const HttpsFailure failure = fetchFrom(QStringLiteral("untrusted"));
    QFile::remove(caFile);
    QFile restored(caFile);
    QVERIFY(restored.open(QIODevice::WriteOnly) && restored.write(saved) == saved.size());
    QCOMPARE(int(failure), int(HttpsFailure::Certificate));
}

QTEST_MAIN(tst_LocalCa)
#include "tst_LocalCa.moc"
