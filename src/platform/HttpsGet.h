// SPDX-License-Identifier: GPL-2.0-or-later
// HttpsGet: one blocking HTTPS GET that returns the raw response headers, for the Passport login.
// It waits in a local event loop, so the caller's window keeps handling events meanwhile, and it
// holds a bounded amount of the response whatever the server sends.
#pragma once

#include <QString>

class QObject;

#include <cstddef>
#include <string>

namespace platform {

enum class HttpsFailure {
    None,        // a response came back; headers holds it
    Network,     // no response: refused, reset, name not found, TLS failure other than the peer's
    Timeout,     // no complete response header within the time limit
    Certificate, // the server's certificate was not trusted; nothing of the request was sent
    TooLarge,    // the response headers exceed HttpsLimits::headerBytes or MaxHeaderBytes
    BadUrl,      // not an https URL, or a header line holding a line end: nothing is sent
    Aborted,     // AbortHttpsRequests was called while it ran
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

// GETs url over TLS with the system's CAs, the build's own CA and the local stand-in's CA when
// its file is there and a critical name constraint limits it to the stand-in's names (never
// ignoring a certificate error), the user agent "MSMSGS", and headerLine ("Name: value", or
// empty) as an extra header. Redirections are not followed, no cookie is sent or kept, no
// authentication is attempted (a 401 comes back as it is), no body is read: the connection is
// closed as soon as the headers are in. Gives up after timeoutMs milliseconds.
HttpsResult HttpsGet(const std::string& url, const std::string& headerLine, int timeoutMs = 30000,
                     const HttpsLimits& limits = {});

// Starts reading the system's CAs on a thread of its own, so that the first HttpsGet does not
// hold its caller for it; idempotent.
void PreloadTrustedCas();

// Calls PreloadTrustedCas once window's first frame is on the screen (its first paint has been
// flushed), so that reading and parsing the CAs (hundreds of milliseconds of CPU and some
// megabytes) takes nothing from the start-up. A window never painted starts nothing.
void PreloadTrustedCasAfterFirstFrame(QObject* window);

// True once the load of the system's CAs has been started.
bool TrustedCasLoadStarted();

// Ends every HttpsGet still waiting (a window closing in the middle of a login); each returns
// Aborted.
void AbortHttpsRequests();

} // namespace platform
