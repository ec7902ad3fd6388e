// SPDX-License-Identifier: GPL-2.0-or-later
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

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file compares
// equal to an empty one.
QByteArray readAll(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Runs the openssl command-line tool in folder with args. It counts as success only when the tool
// finishes within 60 seconds with exit code 0; otherwise the command and its combined output are
// logged as a warning and false is returned.
bool run(const QString& folder, const QStringList& args)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    // Merging the channels puts openssl's error messages into the same buffer that readAll prints
    // in the warning.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), args);
    if (openssl.waitForFinished(60000) && openssl.exitCode() == 0)
        return true;
    qWarning("openssl %s: %s", qPrintable(args.join(' ')), openssl.readAll().constData());
    return false;
}

// A CA whose extension section holds constraint (an OpenSSL config line), as
// <folder>/ca.pem and .key.
bool makeCa(const QString& folder, const QByteArray& constraint)
{
    // The config is written into folder because openssl runs there and reads ca.cnf by relative
    // name. An empty constraint still ends in a newline and leaves the CA with only
    // basicConstraints and keyUsage.
    QFile config(folder + QStringLiteral("/ca.cnf"));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write("[req]\ndistinguished_name=dn\nx509_extensions=ext\nprompt=no\n"
                     "[dn]\nCN=Some CA\n[ext]\nbasicConstraints=critical,CA:TRUE\n"
                     "keyUsage=critical,keyCertSign\n" +
                     constraint + '\n') < 0)
        return false;
    config.close();
    // The certificate is self-signed and valid for 30 days. -nodes leaves ca.key unencrypted, so
    // signWith can use it without a pass phrase.
    return run(folder, {"req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        "ca.key", "-out", "ca.pem", "-days", "30", "-config", "ca.cnf"});
}

// A server certificate for subjectAltName san, signed with <caFolder>/ca.pem and ca.key, as
// <folder>/leaf.pem and .key.
bool signWith(const QString& caFolder, const QString& folder, const QString& san)
{
    QFile ext(folder + QStringLiteral("/leaf.ext"));
    if (!ext.open(QIODevice::WriteOnly) ||
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                  san.toLatin1() + '\n') < 0)
        return false;
    ext.close();
    // First a fresh key and signing request are made in folder, then the CA in caFolder signs
    // them; the && stops at the first failed step. Every leaf gets serial 7.
    return run(folder, {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "leaf.key",
                        "-out", "leaf.csr", "-subj", "/CN=leaf"}) &&
           run(folder, {"x509", "-req", "-in", "leaf.csr", "-CA", caFolder + "/ca.pem", "-CAkey",
                        caFolder + "/ca.key", "-set_serial", "7", "-out", "leaf.pem", "-days", "30",
                        "-extfile", "leaf.ext"});
}

// Serves one path over HTTPS with the given certificate and fetches it with the client, returning
// only the failure kind. Callers pass the path of leaf.pem and leaf.key without the extension.
HttpsFailure fetchFrom(const QString& certificate)
{
    HttpsFixture https(certificate);
    https.on("/a", [](const HttpsFixture::Request&) { return QByteArray("HTTP/1.1 200 OK\r\n"); });
    const QByteArray url = https.url("/a");
    // The URL bytes are copied with their explicit length; the second argument to httpsGet is
    // empty in every call here.
    return httpsGet(std::string(url.constData(), std::size_t(url.size())), "").failure;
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
    void otherCaInItsPlaceIsIgnored_data();
    void otherCaInItsPlaceIsIgnored();

private:
    QTemporaryDir m_data; // the user's data folder, for this process and the stand-in it starts
};

void tst_LocalCa::initTestCase()
{
    QVERIFY(m_data.isValid());
    // Setting XDG_DATA_HOME before any test runs makes LocalCaFolder, checked on the next line,
    // resolve inside the temporary folder.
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
    // Every extension is checked and the results are ORed together, so their order does not
    // matter; a nameConstraints extension that is not critical leaves constrained false.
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
    const auto answer = httpsGet(service.nexusUrl().toStdString(), "");
    QCOMPARE(int(answer.failure), int(HttpsFailure::None));
    QVERIFY(answer.headers.rfind("HTTP/1.1 ", 0) == 0);

    // A second start keeps the CA, which the client already trusts.
    const QByteArray caBefore = readAll(folder.filePath("ca.pem"));
    service.stop();
    QVERIFY(service.restart());
    // The byte comparison fails if the restart writes the CA again in any different form.
    QCOMPARE(readAll(folder.filePath("ca.pem")), caBefore);
    QCOMPARE(int(httpsGet(service.nexusUrl().toStdString(), "").failure), int(HttpsFailure::None));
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
    QVERIFY(signWith(platform::LocalCaFolder(), leaf.path(), names));
    QCOMPARE(int(fetchFrom(leaf.filePath("leaf"))),
             int(trusted ? HttpsFailure::None : HttpsFailure::Certificate));
}

// Only a CA limited to the stand-in's names is trusted from that file: another one there, even
// one whose constraint permits 127.0.0.1, vouches for nothing.
void tst_LocalCa::otherCaInItsPlaceIsIgnored_data()
{
    QTest::addColumn<QByteArray>("constraint");
    QTest::newRow("no name constraint") << QByteArray();
    QTest::newRow("constraint with another site")
        << QByteArray("nameConstraints=critical,permitted;IP:127.0.0.1/255.255.255.255,"
                      "permitted;DNS:bank.example");
    QTest::newRow("the stand-in's names, not critical")
        << QByteArray("nameConstraints=permitted;DNS:localhost,permitted;DNS:tandril.test,"
                      "permitted;IP:127.0.0.1/255.255.255.255");
}

// This swaps the CA file for another CA and fetches from a leaf that CA signed for 127.0.0.1. The
// saved bytes are put back before the comparison, so a failing row still leaves the right CA for
// the rows after it.
void tst_LocalCa::otherCaInItsPlaceIsIgnored()
{
    QFETCH(QByteArray, constraint);
    LocalCertificates own;
    QVERIFY(EnsureLocalCertificates(platform::LocalCaFolder(), &own, nullptr));
    QTemporaryDir other;
    QVERIFY(makeCa(other.path(), constraint));
    QVERIFY(signWith(other.path(), other.path(), QStringLiteral("IP:127.0.0.1")));

    const QString caFile = platform::LocalCaFolder() + QStringLiteral("/ca.pem");
    const QByteArray saved = readAll(caFile);
    // The old file is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(caFile);
    QVERIFY(QFile::copy(other.filePath("ca.pem"), caFile));
    const HttpsFailure failure = fetchFrom(other.filePath("leaf"));
    QFile::remove(caFile);
    QFile restored(caFile);
    // The saved bytes are written back in place, and the write must report their full length.
    QVERIFY(restored.open(QIODevice::WriteOnly) && restored.write(saved) == saved.size());
    QCOMPARE(int(failure), int(HttpsFailure::Certificate));
}

QTEST_MAIN(tst_LocalCa)
#include "tst_LocalCa.moc"
