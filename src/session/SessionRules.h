// SessionRules: the pure decisions of the notification and switchboard sessions, as free
// functions over byte strings, so that each can be tested with a table of plain lines.
#pragma once

#include "ProtocolConstants.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The longest text body that fits one message: MaxMessagePayload less the header block.
inline constexpr std::size_t MaxMessageBody =
    protocol::MaxMessagePayload - TextMessageHeader.size();
// Cuts UTF-8 text into consecutive parts of at most maxBytes bytes each, never inside a
// character: a cut that would fall before a continuation byte (10xxxxxx) moves back to the start
// of that character. Text that is not UTF-8 is cut at maxBytes once no lead byte is found within
// three bytes. Empty text gives one empty part. maxBytes must be at least 4.
std::vector<std::string_view> splitUtf8(std::string_view utf8, std::size_t maxBytes);
// The arguments of the MSG commands carrying a typed (ISO 8859-1) text, in sending order: each
// "N", its payload length in bytes, CR LF and the payload, whose body is the text in UTF-8. A text
// whose payload would pass MaxMessagePayload goes as several messages, cut between characters.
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

// A switchboard line as it may be written to a trace: the authentication string that USR and
// ANS carry from the client (word 4) becomes "***". Replies ("USR 1 OK ...") are unchanged.
std::string redactLine(std::string_view line);

} // namespace rules
