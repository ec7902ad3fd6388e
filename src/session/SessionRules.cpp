// SessionRules: the pure decisions of the notification and switchboard sessions.
#include "session/SessionRules.h"

#include "Framing.h"
#include "UUtils.h"

#include <algorithm>

namespace rules {

// ---------------------------------------------------------------------------------------------
// Notification session
// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Switchboard session
// ---------------------------------------------------------------------------------------------

std::optional<SwitchboardAddress> parseSwitchboardAddress(std::string_view address)
{
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view portText = address.substr(colon + 1);
    const auto port = framing::parseLength(portText);
    if (portText.empty() || !port || *port == 0 || *port > 65535)
        return std::nullopt;
    return SwitchboardAddress{std::string(address.substr(0, colon)), std::uint16_t(*port)};
}

std::optional<Invitation> parseInvitation(std::string_view line)
{
    Invitation invitation{GetWord(line, 2), GetWord(line, 3), GetWord(line, 5), GetWord(line, 6)};
    if (invitation.callerEmail.empty())
        return std::nullopt;
    return invitation;
}

std::string answerAuthentication(const Invitation& invitation)
{
    return invitation.authString + ' ' + invitation.sessionId;
}

std::optional<std::string> errorCode(std::string_view line)
{
    const std::string_view code = line.substr(0, 3);
    if (code > "000" && code < "999")
        return std::string(code);
    return std::nullopt;
}

std::vector<std::string_view> splitUtf8(std::string_view utf8, std::size_t maxBytes)
{
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::vector<std::string_view> parts;
    do {
        std::size_t cut = std::min(maxBytes, utf8.size());
        if (cut < utf8.size()) {
            // A UTF-8 character is at most four bytes: its lead byte is at most three back.
            std::size_t back = cut;
            while (back > 0 && cut - back < 3 && continuation(utf8[back]))
                --back;
            if (!continuation(utf8[back]) && back > 0)
                cut = back;
        }
        parts.push_back(utf8.substr(0, cut));
        utf8.remove_prefix(cut);
    } while (!utf8.empty());
    return parts;
}

std::vector<std::string> textMessageArguments(std::string_view latin1Text)
{
    const std::string body = Latin1ToUtf8(latin1Text);
    std::vector<std::string> messages;
    for (const std::string_view part : splitUtf8(body, MaxMessageBody))
        messages.push_back("N " + std::to_string(TextMessageHeader.size() + part.size()) + "\r\n" +
                           std::string(TextMessageHeader) + std::string(part));
    return messages;
}

ReceivedPayload classifyMessage(std::string_view block)
{
    const std::size_t blank = block.find("\r\n\r\n");
    if (blank == std::string_view::npos)
        return {};
    const std::string_view headerPart = block.substr(0, blank);
    const std::string_view body = block.substr(blank + 4);
    if (headerPart.find("text/plain") != std::string_view::npos)
        return {PayloadKind::Text, body};
    if (headerPart.find("text/x-msmsgscontrol") != std::string_view::npos)
        return {PayloadKind::TypingNotice, body};
    return {PayloadKind::Other, body};
}

std::string redactLine(std::string_view line)
{
    std::string text(line);
    const std::string_view command = line.substr(0, 4);
    if ((command != "USR " && command != "ANS ") || GetWord(line, 3) == "OK")
        return text;
    // Words are separated by single spaces; word 4 starts after the third one.
    std::size_t start = 0;
    for (int spaces = 0; spaces < 3; ++spaces) {
        start = text.find(' ', start);
        if (start == std::string::npos)
            return text;
        ++start;
    }
    std::size_t end = text.find_first_of(" \r\n", start);
    if (end == std::string::npos)
        end = text.size();
    if (end > start)
        text.replace(start, end - start, "***");
    return text;
}

} // namespace rules
