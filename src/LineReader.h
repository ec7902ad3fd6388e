// SPDX-License-Identifier: GPL-2.0-or-later
// LineReader: cuts a connection's input into commands, each a line split into words and, when the
// protocol's hook says one follows, its length-framed payload. Standard C++ only; shared by the
// client and the stand-in service.
#pragma once

#include "Framing.h"
#include "Words.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace framing {

// What follows a command line, as the protocol says from its words.
class Payload
{
public:
    // Nothing: the line is the whole command.
    static Payload none() { return Payload(Kind::None, 0); }
    // A payload of n bytes, handed over with the line once all of it is in.
    static Payload bytes(std::size_t n) { return Payload(Kind::Bytes, n); }
    // A payload of n bytes dropped unread as it arrives (the line is handed over at once), so a
    // payload nobody reads is never held.
    static Payload dropped(std::size_t n) { return Payload(Kind::Dropped, n); }
    // A length word that is missing, not a number or over the protocol's limit.
    static Payload bad() { return Payload(Kind::Bad, 0); }

    bool isNone() const { return m_kind == Kind::None; }
    bool isBytes() const { return m_kind == Kind::Bytes; }
    bool isDropped() const { return m_kind == Kind::Dropped; }
    bool isBad() const { return m_kind == Kind::Bad; }
    std::size_t length() const { return m_length; }

private:
    enum class Kind { None, Bytes, Dropped, Bad };
    Payload(Kind kind, std::size_t length) : m_kind(kind), m_length(length) {}
    Kind m_kind;
    std::size_t m_length;
};

class LineReader
{
public:
    // Called once per complete command line, before any of its payload is awaited.
    using PayloadHook = std::function<Payload(const Words& words)>;

    enum class Status {
        Command,    // a command was taken into the frame
        Incomplete, // more input is needed
        TooLong,    // MaxLineLength bytes without an LF: the connection is broken
        BadLength,  // the hook refused the line (in the frame's words): the connection is broken
    };

    struct Frame
    {
        Words words;             // the line without its CR LF
        std::string payload;     // empty when none follows
        bool hasPayload = false; // a payload (maybe of 0 bytes) was framed with the line
    };

    explicit LineReader(PayloadHook hook) : m_hook(std::move(hook)) {}

    void append(std::string_view bytes) { m_buffer.append(bytes); }
    // Takes the next command. The frame holds it only on Command (and the refused line on
    // BadLength); its storage is reused from call to call. After TooLong or BadLength the reader
    // holds what it held; the caller ends the connection (or clears the reader).
    Status next(Frame& frame);
    // Bytes held: unread input and the line of a command whose payload is still arriving.
    std::size_t buffered() const { return m_buffer.size() + m_pendingLineBytes; }
    // Whether a command line waits for the rest of its payload.
    bool awaitingPayload() const { return m_pending.has_value(); }
    void clear();

private:
    PayloadHook m_hook;
    LineBuffer m_buffer;
    std::optional<Words> m_pending; // a line whose payload has not fully arrived
    std::size_t m_pendingLength = 0;
    std::size_t m_pendingLineBytes = 0;
};

} // namespace framing
