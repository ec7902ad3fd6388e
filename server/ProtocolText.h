// SPDX-License-Identifier: GPL-2.0-or-later
// ProtocolText: the texts the stand-in service composes (version and client-version replies,
// Passport challenge, MSG payloads) and the checks it makes on client words. Pure functions.
#pragma once

#include "Words.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Longest URL-encoded display name accepted, in bytes.
inline constexpr std::size_t MaxNameLength = 387;

// A transaction id: 1 to 10 decimal digits.
bool isTrid(std::string_view text);
// name@domain.tld shape, printable ASCII without spaces, at most 129 bytes.
bool isEmail(std::string_view text);
// URL-encoded display name: non-empty, no bytes <= 0x20, at most MaxNameLength bytes.
bool isEncodedName(std::string_view text);
// Percent-decoded text; nothing when a '%' is not followed by two hex digits. '+' stays '+'.
std::optional<std::string> percentDecode(std::string_view text);
// A comma-separated list of key=value pairs, in any order ("lc=1033,id=507"). Nothing when an
// item has no '=', an empty key, or a key given twice.
std::optional<std::map<std::string, std::string, std::less<>>> keyValueList(std::string_view text);

// NLN, BSY, IDL, BRB, AWY, PHN, LUN, HDN.
bool isStatus(std::string_view code);

// Reply to "VER trid <versions...>": the supported subset echoed, or "VER trid 0".
std::string versionReply(const framing::Words& words, bool& supported);
// Reply to "CVR trid ...": recommended, same, minimum version, download and info URLs.
std::string cvrReply(std::string_view trid);

// The challenge of "USR trid TWN S <challenge>" for an account at the given Unix time.
std::string passportChallenge(std::string_view account, long long unixTime,
                              std::string_view secret);
// The correct QRY answer for a challenge and a product key.
std::string challengeAnswer(std::string_view challenge, std::string_view key);
// The product key of a product identifier, if the service knows it.
std::optional<std::string_view> productKey(std::string_view productId);

struct ProfileFields
{
    std::string email;
    std::string mspAuth; // the t= part of the ticket
    std::string clientIp;
    unsigned short clientPort = 0;
    long long loginTime = 0;
    unsigned long long memberId = 0;
};
// text/x-msmsgsprofile payload (headers only, ends with the empty line).
std::string profilePayload(const ProfileFields& fields);
// text/x-msmsgsinitialemailnotification payload.
std::string initialMailPayload(int unread, std::string_view postUrl);
// text/x-msmsgsemailnotification payload for one new mail.
std::string newMailPayload(std::string_view fromName, std::string_view fromAddress,
                           std::string_view subject, std::string_view postUrl, int id);
// Switchboard payloads: a typing notice and a plain-text message (body in UTF-8).
std::string typingPayload(std::string_view email);
std::string textPayload(std::string_view utf8Body);
// Header line "MSG Hotmail Hotmail <len>" for a notification-server payload.
std::string hotmailHeader(std::string_view payload);

// What the traffic log writes for a line, a payload or an HTTP head: every secret replaced by
// "[hidden]": the Authorization header's value (it holds the password), a ticket ("from-PP='...'",
// the profile's "MSPAuth:" line, "USR trid TWN S <ticket>") and the switchboard cookies of "USR",
// "ANS", "XFR ... CKI" and "RNG ... CKI". Everything else is kept as it is.
std::string redactForLog(std::string_view text);

} // namespace standin
