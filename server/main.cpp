// SPDX-License-Identifier: GPL-2.0-or-later
// tandril-server: the local stand-in service. Parses the options, starts every server, prints
// the demo accounts (stderr) and the ready line (stdout), and signs everyone off on SIGTERM.
#include "LocalCertificates.h"
#include "Service.h"
#include "platform/HttpsGet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Self-pipe: the signal handler writes to end 1 and the event loop reads end 0. Both stay -1 if
// socketpair fails.
int signalPipe[2] = {-1, -1};

// The handler does only a one-byte write, which POSIX allows in a signal handler; the shutdown
// itself runs in the event loop.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tandril-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the messenger service: dispatch, notification and "
                       "switchboard servers and the Passport login, on 127.0.0.1."));
    parser.addHelpOption();
    // A non-empty fallback becomes the option's default value and is appended to its help. For
    // example, dispatch-port reads "Dispatch server port (0 = any). Default: 1863." and
    // parser.value returns "1863" when the option isn't given.
    auto option = [&](const char* name, const char* help, const char* value,
                      const QString& fallback = {}) {
        QString text = QString::fromLatin1(help);
        if (!fallback.isEmpty())
            text += QStringLiteral(" Default: %1.").arg(fallback);
        QCommandLineOption o(QString::fromLatin1(name), text, QString::fromLatin1(value), fallback);
        parser.addOption(o);
        return o;
    };
    const auto dispatchPort =
        option("dispatch-port", "Dispatch server port (0 = any).", "port", QStringLiteral("1863"));
    const auto nsPort =
        option("ns-port", "Notification server port (0 = any).", "port", QStringLiteral("1864"));
    const auto sbPort =
        option("sb-port", "Switchboard server port (0 = any).", "port", QStringLiteral("1865"));
    const auto httpsPort =
        option("https-port", "Passport HTTPS port (0 = any).", "port", QStringLiteral("4443"));
    const auto adminPort =
        option("admin-port", "Admin command port (0 = any).", "port", QStringLiteral("1866"));
    // No fallback here, so the value is empty when the option isn't given.
    const auto database = option(
        "database", "SQLite file (created and seeded when new). Default: in memory.", "file");
#ifdef TANDRIL_DEFAULT_CERT_DIR
    // Built from source: the certificates made for the build.
    const QString defaultCert = QStringLiteral(TANDRIL_DEFAULT_CERT_DIR "/server.pem");
    const QString defaultKey = QStringLiteral(TANDRIL_DEFAULT_CERT_DIR "/server.key");
    const char* const ownCaHelp = "Use (and make on first start) a CA and HTTPS certificate of "
                                  "its own in the data folder, which Tandril trusts.";
#else
    // Installed: no key ships with the program; the stand-in makes its own.
    const QString defaultCert, defaultKey;
    const char* const ownCaHelp = "Use the CA and HTTPS certificate of its own in the data "
                                  "folder, made on first start (the default without --cert).";
#endif
    const auto cert = option("cert", "HTTPS certificate (PEM).", "file", defaultCert);
    const auto key = option("key", "HTTPS private key (PEM).", "file", defaultKey);
    const QCommandLineOption ownCa(QStringLiteral("own-ca"), QString::fromLatin1(ownCaHelp));
    parser.addOption(ownCa);
    const auto challengeInterval =
        option("challenge-interval", "Seconds between challenges after the first.", "seconds",
               QStringLiteral("240"));
    // No default: ServiceOptions keeps its own value unless the option is given.
    const auto firstChallenge =
        option("first-challenge",
               "Seconds from the first status to the first challenge (default: "
               "the smaller of 10 and the challenge interval).",
               "seconds");
    const auto mailInterval = option("mail-interval", "Seconds between the mail source's notices.",
                                     "seconds", QStringLiteral("150"));
    const auto loginTimeout =
        option("login-timeout", "Seconds an unauthenticated connection may stay.", "seconds",
               QStringLiteral("60"));
    const auto maxConnections = option(
        "max-connections", "Connections per server; past it, new clients wait to be accepted.",
        "count", QStringLiteral("4096"));
    const auto maxHandshakes =
        option("max-handshakes",
               "TLS handshakes in progress on the HTTPS port; past it, new clients wait to be "
               "accepted.",
               "count", QStringLiteral("512"));
    const auto handshakeTimeout = option("handshake-timeout", "Seconds a TLS handshake may take.",
                                         "seconds", QStringLiteral("5"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Log each line in and out."));
    const QCommandLineOption noBots(QStringLiteral("no-bots"),
                                    QStringLiteral("No built-in acting contacts."));
    const QCommandLineOption noSeed(QStringLiteral("no-seed"),
                                    QStringLiteral("Start a new database empty."));
    parser.addOption(log);
    parser.addOption(noBots);
    parser.addOption(noSeed);
    parser.process(app);

    bool allOk = true;
    // Checks an inclusive range and reports the option's first name. It doesn't stop early, so
    // every bad value is reported before the exit with status 2.
    auto number = [&](const QCommandLineOption& o, int min, int max) {
        bool ok = false;
        const int value = parser.value(o).toInt(&ok);
        if (!ok || value < min || value > max) {
            std::fprintf(stderr, "tandril-server: bad value for --%s\n",
                         qPrintable(o.names().first()));
            allOk = false;
        }
        return value;
    };
    ServiceOptions options;
    // Ports run from 0 to 65535, where 0 lets the system choose.
    options.dispatchPort = quint16(number(dispatchPort, 0, 65535));
    options.notificationPort = quint16(number(nsPort, 0, 65535));
    options.switchboardPort = quint16(number(sbPort, 0, 65535));
    options.httpsPort = quint16(number(httpsPort, 0, 65535));
    options.adminPort = quint16(number(adminPort, 0, 65535));
    options.database = parser.value(database);
    options.certFile = parser.value(cert);
    options.keyFile = parser.value(key);
    options.challengeInterval = number(challengeInterval, 1, 86400);
    if (parser.isSet(firstChallenge))
        options.firstChallenge = number(firstChallenge, 0, 86400);
    options.mailInterval = number(mailInterval, 1, 86400);
    options.loginTimeout = number(loginTimeout, 1, 3600);
    options.maxConnections = number(maxConnections, 1, 100000);
    options.maxHandshakes = number(maxHandshakes, 1, 100000);
    options.handshakeTimeout = number(handshakeTimeout, 1, 3600);
    options.log = parser.isSet(log);
    options.bots = !parser.isSet(noBots);
    options.seed = !parser.isSet(noSeed);
    // Usage errors exit with 2; failures to start exit with 1.
    if (!allOk)
        return 2;
    // isSet is false for defaults, so the built-in certificate paths of a source build don't
    // conflict with --own-ca.
    if (parser.isSet(ownCa) && (parser.isSet(cert) || parser.isSet(key))) {
        std::fprintf(stderr, "tandril-server: --own-ca and --cert/--key exclude each other\n");
        return 2;
    }
    // Exactly one empty, e.g. --cert given in an installed build, where key has no default.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty()) {
        std::fprintf(stderr, "tandril-server: --cert and --key go together\n");
        return 2;
    }
    // An installed build with no --cert ends up here too, because defaultCert is empty.
    if (parser.isSet(ownCa) || options.certFile.isEmpty()) {
        LocalCertificates own;
        QString error;
        if (!EnsureLocalCertificates(platform::LocalCaFolder(), &own, &error)) {
            std::fprintf(stderr, "tandril-server: %s\n", qPrintable(error));
            return 1;
        }
        options.certFile = own.certFile;
        options.keyFile = own.keyFile;
    }

    Service service(options);
    QString error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "tandril-server: %s\n", qPrintable(error));
        return 1;
    }

    // If socketpair fails, no handler is installed and SIGTERM and SIGINT keep their default
    // action. The handlers are installed only after the notifier exists, so every byte written has
    // a reader.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char byte;
            [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
            // After shutdown the loop keeps running for 200 ms before quitting, so queued writes
            // can still go out.
            service.shutdown();
            QTimer::singleShot(200, &app, &QCoreApplication::quit);
        });
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);
    }

    // The ready line goes to stdout and is flushed only after every server has started, so a
    // reader of stdout sees it only once the ports are bound.
    std::fprintf(stderr, "%s", service.demoAccountsText().toUtf8().constData());
    std::fprintf(stdout, "%s\n", qPrintable(service.readyLine()));
    std::fflush(stdout);
    std::fflush(stderr);
    return app.exec();
}
