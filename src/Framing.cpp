// SPDX-License-Identifier: GPL-2.0-or-later
// Framing: line cutting, payload framing and command composition shared by both connections.
#include "Framing.h"

#include <cstring>

namespace framing {

// Gives command, space, id, then a space and the arguments only when there are any. For example
// "MSG", 5, "N 12", true yields "MSG 5 N 12\r\n", and empty arguments leave no trailing space.
std::string composeCommand(std::string_view command, long long transactionId,
                           std::string_view arguments, bool appendLineEnd)
{
    std::string text;
    text.reserve(command.size() + arguments.size() + 16);
    text.append(command);
    text.push_back(' ');
    text.append(std::to_string(transactionId));
    if (!arguments.empty()) {
        text.push_back(' ');
        text.append(arguments);
    }
    if (appendLineEnd)
        text.append("\r\n");
    return text;
}

std::optional<std::size_t> parseLength(std::string_view word)
{
    // Eight digits at most (99999999) keeps value * 10 + digit inside size_t before the limit
    // check. Leading zeros pass: "00012" reads as 12.
    if (word.empty() || word.size() > 8)
        return std::nullopt;
    std::size_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value > MaxPayloadLength)
        return std::nullopt;
    return value;
}

void LineBuffer::append(std::string_view bytes)
{
    // Bytes owed to an earlier discard() are dropped first. With m_discard 10 and 4 bytes in,
    // nothing is kept and 6 stay owed.
    if (m_discard > 0) {
        const std::size_t dropped = std::min(m_discard, bytes.size());
        m_discard -= dropped;
        bytes.remove_prefix(dropped);
    }
    if (bytes.empty())
        return;
    // Compacting before appending means the erase only ever moves the unconsumed tail.
    compact();
    m_data.append(bytes);
}

void LineBuffer::clear()
{
    m_data.clear();
    m_start = 0;
    m_scanned = 0;
    m_discard = 0;
}

LineBuffer::Status LineBuffer::peekLine(std::string_view& line, std::size_t& lineEnd)
{
    const std::size_t available = size();
    const char* base = m_data.data() + m_start;
    const void* lf = nullptr;
    if (m_scanned < available)
        lf = std::memchr(base + m_scanned, '\n', available - m_scanned);
    if (!lf) {
        m_scanned = available;
        // A buffer of more than MaxLineLength bytes without an LF fails now rather than growing
        // further.
        return available > MaxLineLength ? Status::TooLong : Status::Incomplete;
    }
    const std::size_t p = static_cast<const char*>(lf) - base; // offset of the LF
    // A line of exactly MaxLineLength bytes before its LF is still Complete.
    if (p > MaxLineLength)
        return Status::TooLong;
    // A repeated peek without a consume then finds this LF at once instead of rescanning.
    m_scanned = p;
    lineEnd = p + 1;
    // The byte before the LF is dropped whatever it is, so "AB\n" gives "A". A lone "\n" gives an
    // empty line.
    line = std::string_view(base, p == 0 ? 0 : p - 1);
    return Status::Complete;
}

LineBuffer::Status LineBuffer::takeLine(std::string& line)
{
    std::string_view view;
    std::size_t lineEnd = 0;
    const Status status = peekLine(view, lineEnd);
    if (status == Status::Complete) {
        line.assign(view);
        consume(lineEnd);
    }
    return status;
}

void LineBuffer::consume(std::size_t n)
{
    n = std::min(n, size());
    m_start += n;
    // Scanned bytes that were consumed no longer count, so the offset stays relative to the new
    // front.
    m_scanned = m_scanned > n ? m_scanned - n : 0;
    // Once everything is consumed the storage restarts at zero, so compact() has nothing to move.
    if (m_start == m_data.size()) {
        m_data.clear();
        m_start = 0;
    }
}

void LineBuffer::discard(std::size_t n)
{
    const std::size_t now = std::min(n, size());
    consume(now);
    // The part not yet received is remembered and eaten by later append() calls.
    m_discard += n - now;
}

void LineBuffer::compact()
{
    // Drop the consumed front only once it outweighs what is left, so each byte moves O(1) times.
    if (m_start > 4096 && m_start >= m_data.size() / 2) {
        // For example, with m_start 5000 and 8000 bytes stored, the 5000 consumed bytes are erased
        // and 3000 move to the front.
        m_data.erase(0, m_start);
        m_start = 0;
    }
}

} // namespace framing
