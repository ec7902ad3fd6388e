// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the framing buffer as a switchboard reader drives it: the stream arrives in reads of
// varying size, lines are taken, a MSG line's length word cuts its payload out (dropping what
// has not arrived yet), and an over-long line ends the connection.
#include "Framing.h"
#include "FuzzInput.h"

#include <cstdlib>

using framing::LineBuffer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const unsigned step = input.byte();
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
