// SPDX-License-Identifier: GPL-2.0-or-later
// Framing: the byte buffer behind both protocol readers. It cuts input at LF, frames payloads by
// length and caps what it holds. Standard C++ only; shared by the client and the stand-in service.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace framing {

// Longest line (bytes before its LF) a connection may send; longer ones are a protocol error.
inline constexpr std::size_t MaxLineLength = 64 * 1024;
// Largest payload a length word may announce.
inline constexpr std::size_t MaxPayloadLength = 1024 * 1024;

// Composes a command line: command, space, transaction id, then a space and the arguments when
// there are any, then CR LF when asked.
std::string composeCommand(std::string_view command, long long transactionId,
                           std::string_view arguments, bool appendLineEnd);

// Reads a length word: decimal digits only, no sign, at most MaxPayloadLength.
std::optional<std::size_t> parseLength(std::string_view word);

// Received bytes not yet handed on. Taking a line or a block never moves the bytes behind it
// (the consumed front is dropped in bulk later), and the LF search resumes where the last one
// stopped, so the total work is linear in the bytes received.
class LineBuffer
{
public:
    enum class Status { Complete, Incomplete, TooLong };

    void append(std::string_view bytes);
    void clear();

    // The unconsumed bytes.
    std::string_view view() const { return std::string_view(m_data).substr(m_start); }
    std::size_t size() const { return m_data.size() - m_start; }

    // Looks at the first line without taking it. On Complete, line is the bytes before the LF
    // without the one byte just before the LF (the CR of CR LF), and lineEnd is the number of
    // bytes up to and including the LF. TooLong when MaxLineLength bytes stand without an LF.
    Status peekLine(std::string_view& line, std::size_t& lineEnd);
    // Takes the first line (as peekLine), removing it and its LF before returning it.
    Status takeLine(std::string& line);
    // Removes the first n bytes (at most size()).
    void consume(std::size_t n);
    // Drops the next n bytes of input: those already here now, the rest as they arrive.
    void discard(std::size_t n);
    // Bytes still to be dropped from input that has not arrived yet.
    std::size_t pendingDiscard() const { return m_discard; }

private:
    void compact();

    std::string m_data;
    std::size_t m_start = 0;   // first unconsumed byte
    std::size_t m_scanned = 0; // bytes from m_start already known to hold no LF
    std::size_t m_discard = 0;
};

} // namespace framing
