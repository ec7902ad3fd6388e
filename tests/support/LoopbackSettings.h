// SPDX-License-Identifier: GPL-2.0-or-later
// LoopbackSettings: the settings of a session whose dispatch server is a test's own, on
// 127.0.0.1.
#pragma once

#include "session/SessionSettings.h"

#include <cstdint>
#include <utility>

// base, with its dispatch server at 127.0.0.1:dispatchPort.
inline SessionSettings loopbackSettings(std::uint16_t dispatchPort, SessionSettings base = {})
{
    base.dispatchHost = "127.0.0.1";
    base.dispatchPort = dispatchPort;
    return base;
}
