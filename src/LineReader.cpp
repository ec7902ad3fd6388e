// SPDX-License-Identifier: GPL-2.0-or-later
// LineReader: commands and their length-framed payloads out of a connection's input.
#include "LineReader.h"

namespace framing {

LineReader::Status LineReader::next(Frame& frame)
{
    if (!m_pending) {
        std::string_view line;
        std::size_t lineEnd = 0;
        const auto status = m_buffer.peekLine(line, lineEnd);
        if (status == LineBuffer::Status::TooLong)
            return Status::TooLong;
        if (status == LineBuffer::Status::Incomplete)
            return Status::Incomplete;
        // The frame's words are split in place, so a steady stream of lines reuses their storage.
        frame.words.assign(line);
        frame.payload.clear();
        frame.hasPayload = false;
        const Payload payload = m_hook ? m_hook(frame.words) : Payload::none();
        if (payload.isBad())
            return Status::BadLength;
        m_buffer.consume(lineEnd);
        if (payload.isNone() || payload.isDropped()) {
            if (payload.isDropped())
                m_buffer.discard(payload.length());
            return Status::Command;
        }
        m_pending = std::move(frame.words);
        m_pendingLength = payload.length();
        m_pendingLineBytes = lineEnd;
    }
    if (m_buffer.size() < m_pendingLength)
        return Status::Incomplete; // the rest of the payload
    frame.payload.assign(m_buffer.view().substr(0, m_pendingLength));
    m_buffer.consume(m_pendingLength);
    frame.words = std::move(*m_pending);
    frame.hasPayload = true;
    m_pending.reset();
    m_pendingLength = 0;
    m_pendingLineBytes = 0;
    return Status::Command;
}

void LineReader::clear()
{
    m_buffer.clear();
    m_pending.reset();
    m_pendingLength = 0;
    m_pendingLineBytes = 0;
}

} // namespace framing
