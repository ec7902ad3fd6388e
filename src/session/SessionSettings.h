// SPDX-License-Identifier: GPL-2.0-or-later
// SessionSettings: where a notification session connects and how long it waits, as one value
// given at construction; the defaults are the build's servers and the program's time limits.
#pragma once

#include "TandrilConfig.h"
#include "platform/TClientSocket.h"
#include "session/ContactList.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct SessionSettings
{
    // The dispatch server, where every sign-in starts.
    std::string dispatchHost = tandril::config::DispatchHost;
    std::uint16_t dispatchPort = 1863;
    // The Passport nexus (https), which names the login service.
    std::string nexusUrl = tandril::config::NexusUrl;
    // Longest wait for one answer of the nexus or the login service.
    std::chrono::milliseconds passportTimeout{30000};
    // Longest wait for the server's answer to a step of the sign-in or to a status change; past
    // it the session ends with "Le serveur ne répond pas.". Chat windows wait as long for a
    // switchboard.
    std::chrono::milliseconds replyTimeout{60000};
    // How long what was sent may go unacknowledged by the server before the connection counts
    // as lost ("Connexion perdue"); the chat windows get the same bound.
    std::chrono::milliseconds stallLimit = TClientSocket::DefaultStallLimit;
    // "XFR ... NS" redirections followed in one sign-in, the dispatch and notification servers
    // counted together; one more ends the sign-in.
    int maxRedirections = 10;
    // Input handled in one turn of the event loop: at most sliceLines lines, and no new line
    // started after sliceTime; the rest follows on the next turn, in order.
    int sliceLines = 2000;
    std::chrono::milliseconds sliceTime{20};
    // Most contacts kept: a server may send list lines without end.
    int maxContacts = ContactList::DefaultMaxCount;
    // Keep-alive: once signed in, after this long with nothing received the session sends
    // "PNG"; when nothing at all comes within keepAliveReply after it, the connection counts as
    // lost.
    std::chrono::milliseconds keepAliveIdle{60000};
    std::chrono::milliseconds keepAliveReply{30000};
    // Waits before the attempts to sign in again after a lost connection, the last one repeated,
    // each spread at random by up to reconnectSpread (a fraction) either way.
    std::vector<std::chrono::milliseconds> reconnectDelays{
        std::chrono::seconds(2),  std::chrono::seconds(4),  std::chrono::seconds(8),
        std::chrono::seconds(16), std::chrono::seconds(32), std::chrono::seconds(60)};
    double reconnectSpread = 0.2;
};
