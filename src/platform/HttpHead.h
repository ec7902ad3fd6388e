// SPDX-License-Identifier: GPL-2.0-or-later
// HttpHead: reads the head of an HTTP/1.x response (status line and header lines) from the bytes
// as they arrive, holding at most a fixed number of them. Standard C++ only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class HttpHeadReader
{
public:
    enum class Status {
        Incomplete, // the empty line that ends the head has not come yet
        Complete,   // text() holds the head; later bytes (the body) are not looked at
        TooLarge,   // more than maxBytes came without the end of the head
        Malformed,  // the first line is no HTTP status line
    };

    // maxBytes counts every byte of the head as received, line ends included, and also the
    // heads of interim (1xx) responses, which are skipped.
    explicit HttpHeadReader(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

    // Takes the next received bytes and says where the reading stands.
    Status feed(std::string_view bytes);
    Status status() const { return m_status; }
    // On Complete: the status line and each header line, each ended by CR LF (a bare LF of the
    // server becomes CR LF), without the empty line. Emptied on TooLarge and Malformed.
    const std::string& text() const { return m_text; }

private:
    void endLine();

    std::size_t m_maxBytes;
    std::size_t m_seen = 0;
    Status m_status = Status::Incomplete;
    bool m_statusLineSeen = false;
    bool m_interim = false;
    std::string m_line;
    std::string m_text;
};

// Whether line is an HTTP/1.x status line: "HTTP/", a version, a space, a status code from 100 to
// 599 in three digits, then the end of the line or a space. code receives the status code.
bool parseStatusLine(std::string_view line, int& code);

} // namespace platform
