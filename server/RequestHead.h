// SPDX-License-Identifier: GPL-2.0-or-later
// RequestHeadReader: reads the head of one HTTP/1.1 request, as the HTTPS login receives it, in
// reads of any size, with a cap on the whole head. Standard C++ only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace standin {

class RequestHeadReader
{
public:
    enum class Status {
        Incomplete, // more input is needed
        Complete,   // the head is in: method, path and authorization are set
        Bad,        // not a request head (a bare LF, no request line): answered 400
        TooLarge,   // the head, complete or not, is over the cap: answered 431
    };

    // limit: most bytes of a head, its final empty line included.
    explicit RequestHeadReader(std::size_t limit) : m_limit(limit) {}

    // Takes the next bytes of the connection. Once the status is no longer Incomplete, further
    // input is ignored. At most limit + 1 bytes are held, whatever comes.
    Status feed(std::string_view bytes);
    Status status() const { return m_status; }
    // Bytes held so far.
    std::size_t held() const { return m_buffer.size(); }

    // Complete only: the head without its final empty line, the method, the path without its
    // query and the value of the last Authorization header (empty when none).
    const std::string& head() const { return m_buffer; }
    const std::string& method() const { return m_method; }
    const std::string& path() const { return m_path; }
    const std::string& authorization() const { return m_authorization; }

private:
    Status parse();

    std::size_t m_limit;
    std::string m_buffer;
    std::size_t m_checked = 0; // bytes of m_buffer already scanned for a bare LF and the end
    Status m_status = Status::Incomplete;
    std::string m_method;
    std::string m_path;
    std::string m_authorization;
};

} // namespace standin
