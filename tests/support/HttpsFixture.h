// SPDX-License-Identifier: GPL-2.0-or-later
// HttpsFixture: an HTTPS server on 127.0.0.1 and a free port, with a certificate of the build's
// test CAs, that records each request and answers it from a handler per path.
#pragma once

#include "platform/HttpsGet.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <utility>

class HttpsFixture : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray requestLine; // "GET /path HTTP/1.1"
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The value of the first header of that name (case-insensitive), or a null array.
        QByteArray header(const QByteArray& name) const;
    };
    // Status line and header lines, each ended by CR LF; the fixture adds an empty body.
    // No value: the request is left unanswered (the connection stays open).
    using Handler = std::function<std::optional<QByteArray>(const Request&)>;

    // certName: server, expired, wronghost, outside or untrusted (files <name>.pem/.key of the
    // build), or a path without its .pem/.key.
    explicit HttpsFixture(const QString& certName = QStringLiteral("server"),
                          QObject* parent = nullptr);

    quint16 port() const { return serverPort(); }
    // "https://127.0.0.1:<port><path>"
    QByteArray url(const QByteArray& path) const;
    void on(const QByteArray& path, Handler handler) { m_handlers[path] = std::move(handler); }
    // Answers every request left unanswered so far.
    void answerHeld(const QByteArray& head);
    // Answers path with head as it is (no end of header added), then chunk over and over for as
    // long as the client reads: an endless header or body.
    void stream(const QByteArray& path, const QByteArray& head, const QByteArray& chunk)
    {
        m_streams[path] = {head, chunk};
    }

    QList<Request> requests;      // every request received, in order
    int connections = 0;          // TCP connections accepted
    int encryptedConnections = 0; // connections whose TLS handshake completed
    qint64 streamedBytes = 0;     // bytes written by stream() answers
    int streamsEnded = 0;         // stream() answers whose connection is gone

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QByteArray m_certificate;
    QByteArray m_key;
    void startStream(QSslSocket* socket, const QByteArray& head, const QByteArray& chunk);

    std::map<QByteArray, Handler> m_handlers;
    std::map<QByteArray, std::pair<QByteArray, QByteArray>> m_streams;
    QList<QPointer<QSslSocket>> m_held;
};

// GETs url with a platform::HttpsRequest and waits in the test's event loop for its answer.
platform::HttpsResult httpsGet(const std::string& url, const std::string& headerLine = {},
                               std::chrono::milliseconds timeout = std::chrono::seconds(30),
                               const platform::HttpsLimits& limits = {});
