// SPDX-License-Identifier: GPL-2.0-or-later
// LocalCertificates: runs openssl (req, x509) in the data folder; no key leaves that folder.
#include "LocalCertificates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// The names the stand-in answers to. "tandril.test" also permits its subdomains.
const char* const NameConstraints = "nameConstraints=critical,permitted;DNS:localhost,"
                                    "permitted;DNS:tandril.test,permitted;IP:127.0.0.1/"
                                    "255.255.255.255";
// These names go into server.ext, so the x509 step copies them into the server certificate. They
// stay inside the CA's name constraints.
const char* const ServerNames = "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:tandril.test";

// Runs openssl with args in folder and waits up to 60 seconds. On failure, error gets the
// subcommand and openssl's merged output. error must not be null; EnsureLocalCertificates makes
// sure of that.
bool openssl(const QString& folder, const QStringList& args, QString* error)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (program.isEmpty()) {
        *error = QStringLiteral("the openssl program is needed to make the HTTPS certificate");
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Keys are never readable by others, not even for the moment before userOnly().
    process.setChildProcessModifier([] { ::umask(077); });
    process.start(program, args);
    // A timeout, a crash and a nonzero exit code all count as failure.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(args.value(0), QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

// A missing or unreadable file yields an empty list, so it counts as unusable. The certificate
// also counts as unusable when it expires at or before until.
bool usable(const QString& file, const QDateTime& until)
{
    const auto certificates = QSslCertificate::fromPath(file, QSsl::Pem);
    return !certificates.isEmpty() && !certificates.first().isNull() &&
           certificates.first().expiryDate() > until;
}

// Failing to restrict a key file makes the whole call fail rather than leave a readable key in
// use.
bool userOnly(const QString& file)
{
    return QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

// A null error is pointed at a local, so the helpers can always write to it. out must not be null,
// and it is written only on success.
bool EnsureLocalCertificates(const QString& folder, LocalCertificates* out, QString* error)
{
    QString failure;
    if (!error)
        error = &failure;
    // The folder is set to owner-only access on every call, even when it already existed.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    const QDir dir(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // A new CA invalidates the server certificate signed by the old one.
    bool newCa = false;
    // The CA is remade when ca.pem is missing or unreadable, when it expires within 30 days, or
    // when ca.key is gone. For example, a CA with 20 days left is replaced now with a fresh
    // 3650-day one.
    if (!usable(dir.filePath(QStringLiteral("ca.pem")), now.addDays(30)) ||
        !QFile::exists(dir.filePath(QStringLiteral("ca.key")))) {
        if (!openssl(folder,
                     {QStringLiteral("req"),
                      QStringLiteral("-x509"),
                      QStringLiteral("-new"),
                      QStringLiteral("-newkey"),
                      QStringLiteral("rsa:2048"),
                      QStringLiteral("-nodes"),
                      QStringLiteral("-keyout"),
                      QStringLiteral("ca.key"),
                      QStringLiteral("-out"),
                      QStringLiteral("ca.pem"),
                      QStringLiteral("-days"),
                      QStringLiteral("3650"),
                      QStringLiteral("-sha256"),
                      QStringLiteral("-subj"),
                      QStringLiteral("/CN=Tandril stand-in CA"),
                      QStringLiteral("-addext"),
                      QStringLiteral("basicConstraints=critical,CA:TRUE"),
                      QStringLiteral("-addext"),
                      QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                      QStringLiteral("-addext"),
                      QString::fromLatin1(NameConstraints)},
                     error) ||
            !userOnly(dir.filePath(QStringLiteral("ca.key"))))
            return false;
        // A replaced CA key means the old server certificate no longer chains to ca.pem. So the
        // server certificate is remade below.
        newCa = true;
    }

    // The server certificate gets a margin of one day, against the CA's thirty. It is issued for
    // 825 days.
    if (newCa || !usable(dir.filePath(QStringLiteral("server.pem")), now.addDays(1)) ||
        !QFile::exists(dir.filePath(QStringLiteral("server.key")))) {
        // server.ext exists only for the x509 -extfile step and is removed afterwards.
        QFile ext(dir.filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            ext.write(QByteArray("basicConstraints=CA:FALSE\n"
                                 "keyUsage=digitalSignature,keyEncipherment\n"
                                 "extendedKeyUsage=serverAuth\n") +
                      ServerNames + '\n') < 0) {
            *error = QStringLiteral("cannot write %1").arg(ext.fileName());
            return false;
        }
        ext.close();
        // The && chain stops at the first failure: make the key and CSR, restrict the key, then
        // sign with the CA. -CAcreateserial makes a serial file next to ca.pem when none exists.
        const bool made =
            openssl(folder,
                    {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                     QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                     QStringLiteral("-keyout"), QStringLiteral("server.key"),
                     QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=localhost")},
                    error) &&
            userOnly(dir.filePath(QStringLiteral("server.key"))) &&
            openssl(folder,
                    {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                     QStringLiteral("server.pem"), QStringLiteral("-days"), QStringLiteral("825"),
                     QStringLiteral("-sha256"), QStringLiteral("-extfile"),
                     QStringLiteral("server.ext")},
                    error);
        // The CSR and extension file are removed whether or not signing worked. After a failure
        // the next call sees an unusable server.pem and tries again.
        QFile::remove(dir.filePath(QStringLiteral("server.csr")));
        QFile::remove(dir.filePath(QStringLiteral("server.ext")));
        if (!made)
            return false;
    }
    // The paths are set only once both files are in place.
    out->certFile = dir.filePath(QStringLiteral("server.pem"));
    out->keyFile = dir.filePath(QStringLiteral("server.key"));
    return true;
}
