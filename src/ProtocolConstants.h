// SPDX-License-Identifier: GPL-2.0-or-later
// ProtocolConstants: the protocol facts that the client and the stand-in service share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace protocol {

// Bits of a contact's list membership, as carried by LST.
enum ListBits : std::int32_t {
    FL = 1, // forward list: the user's contacts
    AL = 2, // allow list
    BL = 4, // block list
    RL = 8, // reverse list: people who have the user in their list
};

// The product identifier sent in QRY and the private key its challenge answers are made with.
inline constexpr std::string_view ProductId = "MJRG3105B!84DCD0";
inline constexpr std::string_view ProductKey = "B3NQW?LKTR8ZP%HD";

// Presence codes a user can set, in the status selector's order, and the code of an offline
// contact.
inline constexpr std::string_view StatusCodes[8] = {"NLN", "BSY", "IDL", "BRB",
                                                    "AWY", "PHN", "LUN", "HDN"};
inline constexpr std::string_view OfflineCode = "FLN";

// The client id (capabilities bit field) that follows the code in CHG; servers echo it and
// relay it to watchers in ILN and NLN, and some drop a CHG without it. 0: no capabilities.
inline constexpr std::string_view ClientId = "0";

// Largest MSG payload a switchboard accepts, in bytes; a longer one closes the connection.
inline constexpr std::size_t MaxMessagePayload = 1664;

} // namespace protocol
