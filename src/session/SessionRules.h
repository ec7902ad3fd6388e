// SPDX-License-Identifier: GPL-2.0-or-later
// SessionRules: the pure decisions of the notification and switchboard sessions, as free
// functions over byte strings, so that each can be tested with a table of plain lines.
#pragma once

#include "ProtocolConstants.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// ---------------------------------------------------------------------------------------------
// Notification session
// ---------------------------------------------------------------------------------------------

// A count or a set of list bits: decimal digits only, within a signed 32-bit integer.
std::optional<std::int32_t> parseDecimal(std::string_view word);

// What one "LST" line's list bits call for, in the order it is done: the contact is shown, the
// allow list gets it, it leaves the allow or block list, the user is asked about a reverse add.
struct ListDecision
{
    bool showContact = false;
    bool addToAllow = false;
    bool removeFromAllow = false;
    bool removeFromBlock = false;
    bool askReverseAdd = false;
    friend bool operator==(const ListDecision&, const ListDecision&) = default;
};
ListDecision decideListBits(std::int32_t bits);

// The status selector's index of a status code, or -1; and the code of an index, or empty.
int statusIndexOf(std::string_view code);
std::string_view statusCodeAt(int index);

// "XFR <id> NS <dotted IPv4>:<port>[ ...]": where the notification session moves to.
struct Redirection
{
    std::string address;
    std::uint16_t port = 0;
};
std::optional<Redirection> parseRedirection(std::string_view line);

// What an "XFR" reply hands over: a notification server, a switchboard, or nothing of ours.
enum class XfrKind { Notification, Switchboard, Other };
XfrKind xfrKind(std::string_view line);

// "XFR <id> SB <address> CKI <auth>": the switchboard to open a chat on.
struct SwitchboardHandOut
{
    std::string address;
    std::string auth;
};
SwitchboardHandOut parseSwitchboardHandOut(std::string_view line);

// "RNG <session id> <address> <auth method> <auth string> <caller e-mail> <caller name>";
// nothing when the caller's address is missing.
struct ChatInvitation
{
    std::string sessionId;
    std::string address;
    std::string auth;
    std::string email;
    std::string name;
};
std::optional<ChatInvitation> parseInvitation(std::string_view line);

// "CHL <id> <challenge>": the challenge is everything after the second space, spaces included.
std::string challengeOf(std::string_view line);
// The "QRY" arguments and payload answering a challenge: product id, length, MD5 hex digest.
std::string challengeReply(std::string_view challenge);

// A three-digit error reply of the notification server: its code and transaction id. Nothing for
// other lines, and for a code or id that is not plain decimal digits.
struct ErrorReply
{
    int code = 0;
    std::int32_t transactionId = 0;
};
std::optional<ErrorReply> parseErrorReply(std::string_view line);

// What the user is told (Latin-1) when the server refuses one of their commands: command is
// "ADD", "REM", "REA", "CHG" or "XFR", list the list word of ADD and REM ("FL", "AL", "BL"),
// subject the address concerned. For example "Impossible d'ajouter a@b : adresse inconnue
// (erreur 205).". A code without its own reason gets a general sentence with its number.
std::string commandErrorText(std::string_view command, std::string_view list,
                             std::string_view subject, int code);
// The same for a refusal during the sign-in, which then ends.
std::string signInErrorText(int code);

// A protocol line as it may be written to a trace: the Passport ticket of "USR n TWN S"
// becomes "***".
std::string redactedLine(std::string_view line);

// ---------------------------------------------------------------------------------------------
// Switchboard session
// ---------------------------------------------------------------------------------------------

// A switchboard address as handed out: "host:port", the port in decimal from 1 to 65535.
struct SwitchboardAddress
{
    std::string host;
    std::uint16_t port = 0;
};
std::optional<SwitchboardAddress> parseSwitchboardAddress(std::string_view address);

// What ANS carries after the account, from an invitation's fields: the authentication string, a
// space, the session id.
std::string answerAuthentication(std::string_view auth, std::string_view sessionId);

// Whether two e-mail addresses are the same, ASCII letter case ignored.
bool sameAddress(std::string_view a, std::string_view b);

// The code of a switchboard error reply: the first three bytes of the line when they sort
// between "000" and "999" as text. Letters sort above digits, so no command name counts.
std::optional<std::string> errorCode(std::string_view line);

// The header block of every message the client sends: always these 118 bytes.
inline constexpr std::string_view TextMessageHeader =
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "X-MMS-IM-Format: FN=Arial; EF=; CO=000000; CS=0; PF=31\r\n"
    "\r\n";
// The longest text body that fits one message: MaxMessagePayload less the header block.
inline constexpr std::size_t MaxMessageBody =
    protocol::MaxMessagePayload - TextMessageHeader.size();
// Cuts UTF-8 text into consecutive parts of at most maxBytes bytes each, between words where it
// can: a part ends after the last white space (space, tab, CR, LF, VT, FF; never between a CR
// and its LF) among its last maxBytes / 4 bytes. Without one it ends at maxBytes, never inside a
// character: a cut that would fall before a continuation byte (10xxxxxx) moves back to the start
// of that character. Text that is not UTF-8 is cut at maxBytes once no lead byte is found within
// three bytes. The parts joined give the text back; empty text gives one empty part. maxBytes
// must be at least 4.
std::vector<std::string_view> splitMessageText(std::string_view utf8, std::size_t maxBytes);
// The arguments of the MSG commands carrying a typed (ISO 8859-1) text, in sending order: each
// "N", its payload length in bytes, CR LF and the payload, whose body is the text in UTF-8. A text
// whose payload would pass MaxMessagePayload goes as several messages, cut as splitMessageText
// says.
std::vector<std::string> textMessageArguments(std::string_view latin1Text);

// A received MSG block (its command line, CR LF, the payload) taken apart. The header part runs
// up to the first blank line and includes the command line; the body follows the blank line.
enum class PayloadKind { Text, TypingNotice, Other };
struct ReceivedPayload
{
    PayloadKind kind = PayloadKind::Other;
    std::string_view body; // points into the block
};
ReceivedPayload classifyMessage(std::string_view block);
// The same for a block read as its command line (without CR LF) and its payload: the header part
// is the command line, then the payload up to its first blank line, which a payload opening with
// CR LF has at once. The body points into the payload.
ReceivedPayload classifyMessage(std::string_view commandLine, std::string_view payload);

// A switchboard line as it may be written to a trace: the authentication string that USR and
// ANS carry from the client (word 4) becomes "***". Replies ("USR 1 OK ...") are unchanged.
std::string redactLine(std::string_view line);

} // namespace rules
