// SPDX-License-Identifier: GPL-2.0-or-later
// TandrilConfig: settings fixed when Tandril is built (servers, mail domain, trusted CA).
#pragma once

namespace tandril::config {

extern const char* const DispatchHost; // host of the dispatch server (port 1863)
extern const char* const NexusUrl;     // HTTPS address of the Passport nexus
extern const char* const MailDomain;   // default mail domain after "@"
extern const char* const ExtraCaPem;   // PEM CA certificate trusted besides the system's

} // namespace tandril::config
