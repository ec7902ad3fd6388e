// SPDX-License-Identifier: GPL-2.0-or-later
// Application: the process-wide identity of the program, set once at start.
#pragma once

namespace platform {

// Names the application "Tandril" (task bar, window class) and gives every window its icon. No
// display name is set on top of it: X11 and Wayland would append one to every window title
// ("Caption — Tandril"), and each window's caption is its whole title.
void SetUpApplication();

} // namespace platform
