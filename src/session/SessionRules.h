// SessionRules: the pure decisions of the notification and switchboard sessions, as free
// functions over byte strings, so that each can be tested with a table of plain lines.
#pragma once

#include "ProtocolConstants.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rules {

// ---------------------------------------------------------------------------------------------
// Notification session
// ---------------------------------------------------------------------------------------------



// ---------------------------------------------------------------------------------------------
// Switchboard session
// ---------------------------------------------------------------------------------------------



} // namespace rules
