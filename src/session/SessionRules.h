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

// A switchboard address as handed out: "host:port", the port in decimal from 1 to 65535.
struct SwitchboardAddress
{
    std::string host;
    std::uint16_t port = 0;
};
std::optional<SwitchboardAddress> parseSwitchboardAddress(std::string_view address);

// "RNG <session id> <host:port> <auth method> <auth string> <caller e-mail> <caller name>"
struct Invitation
{
    std::string sessionId;
    std::string address;
    std::string authString;
    std::string callerEmail;
};
// No invitation when the caller's address is missing.
std::optional<Invitation> parseInvitation(std::string_view line);
// What ANS carries after the account: the authentication string, a space, the session id.
std::string answerAuthentication(const Invitation& invitation);

// The code of a switchboard error reply: the first three bytes of the line when they sort
// between "000" and "999" as text. Letters sort above digits, so no command name counts.
std::optional<std::string> errorCode(std::string_view line);

// The header block of every message the client sends: always these 118 bytes.
inline constexpr std::string_view TextMessageHeader =
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "X-MMS-IM-Format: FN=Arial; EF=; CO=000000; CS=0; PF=31\r\n"
    "\r\n";
// The arguments of the MSG command carrying a typed (ISO 8859-1) text: "N", its payload length in
// bytes, CR LF and the payload, whose body is the text in UTF-8.
std::string textMessageArguments(std::string_view latin1Text);

// A received MSG block (its command line, CR LF, the payload) taken apart. The header part runs
// up to the first blank line and includes the command line; the body follows the blank line.
enum class PayloadKind { Text, TypingNotice, Other };
struct ReceivedPayload
{
    PayloadKind kind = PayloadKind::Other;
    std::string_view body; // points into the block
};
ReceivedPayload classifyMessage(std::string_view block);

// A switchboard line as it may be written to a trace: the authentication string that USR and
// ANS carry from the client (word 4) becomes "***". Replies ("USR 1 OK ...") are unchanged.
std::string redactLine(std::string_view line);

} // namespace rules
