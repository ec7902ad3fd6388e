// SPDX-License-Identifier: GPL-2.0-or-later
// HttpsGet: HttpsRequest, one HTTPS GET run in the event loop that reports the raw response
// headers, for the Passport login. It holds a bounded amount of the response whatever the server
// sends. Also the trust store it uses.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QSslSocket;

namespace platform {

enum class HttpsFailure {
    None,        // a response came back; headers holds it
    Network,     // no response: refused, reset, name not found, TLS failure other than the peer's
    Timeout,     // no complete response header within the time limit
    Certificate, // the server's certificate was not trusted; nothing of the request was sent
    TooLarge,    // the response headers exceed HttpsLimits::headerBytes or MaxHeaderBytes
    BadUrl,      // not an https URL, or a header line holding a line end: nothing is sent
};

struct HttpsResult
{
    // Status line and header lines, each ended by CR LF, as Latin-1 bytes; empty on failure.
    std::string headers;
    HttpsFailure failure = HttpsFailure::None;
};

// Largest header text handed back; longer headers are a failure.
inline constexpr std::size_t MaxHeaderBytes = 4096;

// The folder where the local stand-in keeps the CA and certificate it makes for itself
// (<user data folder>/tandril/certs). Fixed: the client trusts the "ca.pem" there.
QString LocalCaFolder();

struct HttpsLimits
{
    // Bytes of response head read before the request is stopped as TooLarge.
    std::size_t headerBytes = 64 * 1024;
};

class HttpHeadReader;

// GETs a URL over TLS with the system's CAs, the build's own CA and the local stand-in's CA when
// its file is there and a critical name constraint limits it to the stand-in's names (never
// ignoring a certificate error), the user agent "MSMSGS", and an extra header line. Redirections
// are not followed, no cookie is sent or kept, no authentication is attempted (a 401 comes back
// as it is), no body is read: the connection is closed as soon as the headers are in.
class HttpsRequest : public QObject
{
    Q_OBJECT
public:
    explicit HttpsRequest(QObject* parent = nullptr);
    // A request still running ends without a report.
    ~HttpsRequest() override;

    // Starts a GET of url with headerLine ("Name: value", or empty) as an extra header, giving up
    // after timeout; a request still running ends first, without a report. finished follows
    // once, always from the event loop, never from within start.
    void start(const std::string& url, const std::string& headerLine,
               std::chrono::milliseconds timeout, const HttpsLimits& limits = {});
    // Ends the request without a report.
    void abort();
    bool running() const { return m_running; }

signals:
    // The request ended; the receiver may start the next one from here.
    void finished(const platform::HttpsResult& result);

private:
    void readHead();
    void finish();
    void stop();

    std::unique_ptr<HttpHeadReader> m_head;
    QSslSocket* m_socket = nullptr;
    QTimer m_timer;
    std::uint64_t m_started = 0; // requests started, so that a late answer knows it is stale
    bool m_running = false;
    bool m_certificateRefused = false;
    bool m_timedOut = false;
};

// Starts reading the system's CAs on a thread of its own, so that the first request does not
// wait for it; idempotent.
void PreloadTrustedCas();

// Calls PreloadTrustedCas once window's first frame is on the screen (its first paint has been
// flushed), so that reading and parsing the CAs (hundreds of milliseconds of CPU and some
// megabytes) takes nothing from the start-up. A window never painted starts nothing.
void PreloadTrustedCasAfterFirstFrame(QObject* window);

// True once the load of the system's CAs has been started.
bool TrustedCasLoadStarted();

} // namespace platform
