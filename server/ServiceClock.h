// SPDX-License-Identifier: GPL-2.0-or-later
// ServiceClock: the stand-in service's wall clock and random text, for expiry times, challenges,
// tickets and switchboard cookies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Seconds since the Unix epoch.
long long unixNow();
// Random text of n characters from an alphabet, drawn from the system's secure source.
std::string randomText(std::size_t n, std::string_view alphabet);
