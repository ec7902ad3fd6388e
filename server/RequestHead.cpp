// SPDX-License-Identifier: GPL-2.0-or-later
// RequestHeadReader: cutting and reading one request head.
#include "RequestHead.h"

#include <algorithm>

namespace standin {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

RequestHeadReader::Status RequestHeadReader::feed(std::string_view bytes)
{
    if (m_status != Status::Incomplete)
        return m_status;
    // One byte past the cap is enough to know the head is too large.
    m_buffer.append(bytes.substr(0, m_limit + 1 - m_buffer.size()));
    // Lines end in CR LF. A bare LF would leave the head without its end and the client waiting
    // for the time limit: it is a bad request, answered at once.
    for (std::size_t i = m_checked; i < m_buffer.size(); ++i) {
        if (m_buffer[i] != '\n')
            continue;
        if (i == 0 || m_buffer[i - 1] != '\r')
            return m_status = Status::Bad;
        if (i >= 3 && m_buffer.compare(i - 3, 4, "\r\n\r\n") == 0) {
            if (i + 1 > m_limit)
                return m_status = Status::TooLarge;
            m_buffer.resize(i - 3);
            return m_status = parse();
        }
    }
    m_checked = m_buffer.size();
    if (m_buffer.size() > m_limit)
        return m_status = Status::TooLarge;
    return m_status;
}

RequestHeadReader::Status RequestHeadReader::parse()
{
    const std::string_view head = m_buffer;
    const std::size_t lineEnd = std::min(head.find("\r\n"), head.size());
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t s1 = requestLine.find(' ');
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : requestLine.find(' ', s1 + 1);
    if (s2 == std::string_view::npos)
        return Status::Bad;
    m_method.assign(requestLine.substr(0, s1));
    std::string_view path = requestLine.substr(s1 + 1, s2 - s1 - 1);
    m_path.assign(path.substr(0, path.find('?')));
    std::size_t pos = lineEnd + 2;
    while (pos < head.size()) {
        const std::size_t next = std::min(head.find("\r\n", pos), head.size());
        const std::string_view header = head.substr(pos, next - pos);
        if (startsWithNoCase(header, "authorization:")) {
            std::string_view value = header.substr(14);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            m_authorization.assign(value);
        }
        pos = next + 2;
    }
    return Status::Complete;
}

} // namespace standin
