// SPDX-License-Identifier: GPL-2.0-or-later
// HttpHead: the response head is taken one byte at a time, so no input makes it scan twice or
// hold more than its limit.
#include "HttpHead.h"

namespace platform {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool parseStatusLine(std::string_view line, int& code)
{
    constexpr std::string_view Prefix = "HTTP/";
    if (line.substr(0, Prefix.size()) != Prefix)
        return false;
    const auto space = line.find(' ');
    if (space == std::string_view::npos || space == Prefix.size())
        return false;
    const std::string_view rest = line.substr(space + 1);
    // Status codes run from 100 to 599.
    if (rest.size() < 3 || rest[0] < '1' || rest[0] > '5' || !isDigit(rest[1]) || !isDigit(rest[2]))
        return false;
    if (rest.size() > 3 && rest[3] != ' ')
        return false;
    code = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
    return true;
}

HttpHeadReader::Status HttpHeadReader::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        if (m_status != Status::Incomplete)
            break;
        if (++m_seen > m_maxBytes) {
            m_status = Status::TooLarge;
            break;
        }
        if (c == '\n')
            endLine();
        else
            m_line.push_back(c);
    }
    if (m_status == Status::TooLarge || m_status == Status::Malformed) {
        m_text.clear();
        m_line.clear();
    }
    return m_status;
}

void HttpHeadReader::endLine()
{
    if (!m_line.empty() && m_line.back() == '\r')
        m_line.pop_back();
    if (!m_statusLineSeen) {
        // Empty lines before the status line are tolerated, as HTTP/1.1 asks of clients.
        if (m_line.empty())
            return;
        int code = 0;
        if (!parseStatusLine(m_line, code)) {
            m_status = Status::Malformed;
            return;
        }
        m_statusLineSeen = true;
        m_interim = code >= 100 && code <= 199;
    } else if (m_line.empty()) {
        if (m_interim) {
            // "100 Continue" and the like: the final response follows.
            m_statusLineSeen = false;
            m_text.clear();
        } else {
            m_status = Status::Complete;
        }
        return;
    }
    m_text += m_line;
    m_text += "\r\n";
    m_line.clear();
}

} // namespace platform
