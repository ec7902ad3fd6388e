// SPDX-License-Identifier: GPL-2.0-or-later
// The bare Qt Widgets program bench_startup measures Tandril against: one window of the main
// window's make-up (a list of 1,000 rows, a combo box, two line edits, two buttons) and nothing
// else. Run by bench_startup, never by hand:
//   bench_startup_bare <start ns> frame          prints its first frame's figures and ends
//   bench_startup_bare <start ns> tls <port> <CA file>
//                                                after its first frame, one TLS handshake with
//                                                127.0.0.1:<port>; then prints its peak memory
#include "StartupProbe.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QVBoxLayout>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const long long startNs = std::atoll(argv[1]);
    const QByteArray mode = argv[2];
    QApplication app(argc, argv);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new QListWidget;
    for (int i = 0; i < 1000; ++i)
        list->addItem(QStringLiteral("Contact %1").arg(i));
    layout->addWidget(list);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("En ligne"), QStringLiteral("Occupé"), QStringLiteral("Absent"),
                     QStringLiteral("Hors ligne")});
    layout->addWidget(combo);
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QLineEdit);
    layout->addWidget(new QPushButton(QStringLiteral("OK")));
    layout->addWidget(new QPushButton(QStringLiteral("Annuler")));
    window.resize(230, 400);

    QSslSocket socket;
    if (mode == "frame") {
        startup::onFirstFrame(&window, [startNs] {
            startup::printFrame(startNs);
            std::_Exit(0);
        });
    } else if (mode == "tls" && argc == 5) {
        const auto port = quint16(std::atoi(argv[3]));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QString::fromLocal8Bit(argv[4]));
        socket.setSslConfiguration(ssl);
        static bool handshook = false;
        QObject::connect(&socket, &QSslSocket::encrypted, [&socket] {
            handshook = true;
            socket.disconnectFromHost();
            // Settled, as the client is when it is measured.
            QTimer::singleShot(1000, [] {
                std::printf("peak %ld\n", bench::procStatusKiB("VmHWM:"));
                std::fflush(stdout);
                std::_Exit(0);
            });
        });
        QObject::connect(&socket, &QSslSocket::errorOccurred, [&socket] {
            if (!handshook) {
                std::fprintf(stderr, "TLS: %s\n", qPrintable(socket.errorString()));
                std::_Exit(1);
            }
        });
        startup::onFirstFrame(&window, [&socket, port] {
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        });
    } else {
        return 2;
    }
    window.show();
    return app.exec();
}
