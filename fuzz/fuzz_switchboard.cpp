// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the switchboard session's reader and dispatcher with no connection: the input arrives in
// reads of varying size, lines go to the dispatcher and MSG blocks, cut out by their length word,
// to the message handler; a framing violation ends the connection and the reads go on.
#include "FuzzInput.h"
#include "FuzzQtApp.h"
#include "session/SwitchboardSession.h"

#include <QCoreApplication>

#include <chrono>
#include <climits>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const unsigned step = input.byte();
    // All of a read in one slice: no slice is left waiting for an event loop that never runs.
    SwitchboardSession session("alice@example.com", "bob@example.com", nullptr,
                               {.sliceItems = INT_MAX, .sliceTime = std::chrono::hours(1)});
    for (unsigned read = 0; !input.empty(); ++read) {
        session.ReceiveBytes(input.take((step + read * 31) % 512 + 1));
        // Only an incomplete line or block may stay behind.
        if (session.PendingBytes() > framing::MaxLineLength + framing::MaxPayloadLength + 2)
            std::abort();
    }
    return 0;
}
