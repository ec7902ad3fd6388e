// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the framing buffer on its own: the stream arrives in reads of varying size, lines are
// taken, a MSG line's length word cuts its payload out (dropping what has not arrived yet), and an
// over-long line ends the connection. The same stream then goes through the command reader every
// protocol reader uses, with a hook that frames MSG payloads and drops NOT payloads.
#include "Framing.h"
#include "FuzzInput.h"
#include "LineReader.h"

#include <cstdlib>

using framing::LineBuffer;
using framing::LineReader;

namespace {

void readCommands(std::string_view stream, unsigned step)
{
    std::size_t announced = 0;
    LineReader reader([&announced](const framing::Words& words) {
        announced = 0;
        if (words.view(1) == "NOT") {
            const auto length = framing::parseLength(words.view(2));
            return length ? framing::Payload::dropped(*length) : framing::Payload::bad();
        }
        if (words.view(1) != "MSG")
            return framing::Payload::none();
        const auto length = framing::parseLength(words.view(4));
        if (!length)
            return framing::Payload::bad();
        announced = *length;
        return framing::Payload::bytes(*length);
    });
    FuzzInput input(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
    LineReader::Frame frame;
    for (unsigned read = 0; !input.empty(); ++read) {
        reader.append(input.take((step + read * 17) % 700 + 1));
        LineReader::Status status;
        while ((status = reader.next(frame)) == LineReader::Status::Command) {
            const std::string& line = frame.words.line();
            if (line.size() > framing::MaxLineLength || line.find('\n') != std::string::npos)
                std::abort();
            if (frame.hasPayload != (frame.words.view(1) == "MSG"))
                std::abort();
            if (frame.hasPayload && frame.payload.size() != announced)
                std::abort();
            if (!frame.hasPayload && !frame.payload.empty())
                std::abort();
        }
        if (status == LineReader::Status::TooLong || status == LineReader::Status::BadLength)
            return; // the connection ends here
        // Held: at most a line short of its LF, or a line and the part of its payload in so far.
        if (reader.buffered() > framing::MaxLineLength + 700 + framing::MaxPayloadLength ||
            (!reader.awaitingPayload() && reader.buffered() > framing::MaxLineLength + 700))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const unsigned step = input.byte();
    readCommands(std::string_view(reinterpret_cast<const char*>(data), size), step);
    LineBuffer buffer;
    for (unsigned read = 0; !input.empty(); ++read) {
        buffer.append(input.take((step + read * 31) % 512 + 1));
        std::string line;
        LineBuffer::Status status;
        while ((status = buffer.takeLine(line)) == LineBuffer::Status::Complete) {
            if (line.size() > framing::MaxLineLength || line.find('\n') != std::string::npos)
                std::abort();
            if (line.compare(0, 4, "MSG ") != 0)
                continue;
            const auto length = framing::parseLength(line.substr(line.rfind(' ') + 1));
            if (!length)
                continue;
            if (*length > framing::MaxPayloadLength)
                std::abort();
            if (*length <= buffer.size())
                buffer.consume(*length);
            else
                buffer.discard(*length);
        }
        if (status == LineBuffer::Status::TooLong) {
            if (buffer.size() < framing::MaxLineLength)
                std::abort();
            buffer.clear();
        }
        if (buffer.size() > framing::MaxLineLength + 512)
            std::abort();
    }
    const std::string command = framing::composeCommand("MSG", step, input.rest(), true);
    if (command.substr(command.size() - 2) != "\r\n")
        std::abort();
    return 0;
}
