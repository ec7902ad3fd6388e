// SPDX-License-Identifier: GPL-2.0-or-later
// SessionRules: the pure decisions of the notification and switchboard sessions.
#include "session/SessionRules.h"

#include "Framing.h"
#include "UUtils.h"
#include "md5.h"

#include <QHostAddress>
#include <QString>

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include <algorithm>

namespace rules {

// ---------------------------------------------------------------------------------------------
// Notification session
// ---------------------------------------------------------------------------------------------

std::optional<std::int32_t> parseDecimal(std::string_view word)
{
    // At most ten digits, so the long long cannot overflow. "4294967295" fits in it and is then
    // refused by the int32 check. A sign, a space or an empty word gives nullopt.
    if (word.empty() || word.size() > 10)
        return std::nullopt;
    long long value = 0;
    for (const char ch : word) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return std::int32_t(value);
}

ListDecision decideListBits(std::int32_t bits)
{
    using namespace protocol;
    ListDecision decision;
    // The FL bit takes precedence over RL. With FL, RL and AL set, the contact is shown,
    // addToAllow stays false and askReverseAdd is not set.
    if (bits & FL) {
        decision.showContact = true;
        decision.addToAllow = !(bits & (AL | BL));
    } else if (bits & RL) {
        decision.removeFromAllow = (bits & AL) != 0;
        decision.askReverseAdd = !(bits & BL);
    } else {
        decision.removeFromAllow = (bits & AL) != 0;
        decision.removeFromBlock = (bits & BL) != 0;
    }
    return decision;
}

namespace {

// Selector index of each code is the digit just before it.
constexpr std::string_view StatusIndexString = "0NLN 1BSY 2IDL 3BRB 4AWY 5PHN 6LUN 7HDN";

// Redirections carry a decimal port, 1 to 65535.
std::optional<std::uint16_t> parsePort(std::string_view text)
{
    unsigned value = 0;
    // from_chars refuses empty text and a sign. The end check refuses trailing characters, such as
    // "1863\r\n".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

// A numeric IPv4 address, as Qt reads one.
bool isNumericIpv4(std::string_view text)
{
    QHostAddress numeric;
    // Qt decides. A host name or an IPv6 address gives false.
    return numeric.setAddress(QString::fromLatin1(text.data(), qsizetype(text.size()))) &&
           numeric.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

int statusIndexOf(std::string_view code)
{
    if (code.size() != 3)
        return -1;
    // Entries are five characters apart, each code at offset 1 after its digit, so at runs 1, 6,
    // …, 36. The last entry, "7HDN", ends exactly at size 39, so it is included. "AWY" is found at
    // 21 and gives '4' - '0' = 4.
    for (std::size_t at = 1; at + 3 <= StatusIndexString.size(); at += 5)
        if (StatusIndexString.substr(at, 3) == code)
            return StatusIndexString[at - 1] - '0';
    return -1;
}

std::string_view statusCodeAt(int index)
{
    if (index < 0 || index > 7)
        return {};
    // Index 4 gives offset 21, "AWY". An index outside 0 to 7 gives an empty view.
    return StatusIndexString.substr(std::size_t(index) * 5 + 1, 3);
}

std::optional<Redirection> parseRedirection(std::string_view line)
{
    const auto ns = line.find(" NS ");
    if (ns == std::string_view::npos)
        return std::nullopt;
    // "<dotted IPv4>:<port>", then optionally a space and words that are not ours.
    const std::string_view rest = line.substr(ns + 4);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view address = rest.substr(0, colon);
    // The port text runs to the next space, or to the end of the view when there is none.
    const auto portEnd = rest.find(' ', colon + 1);
    const auto port =
        parsePort(rest.substr(colon + 1, portEnd == std::string_view::npos ? std::string_view::npos
                                                                           : portEnd - colon - 1));
    // A host name is refused even with a valid port.
    if (!port || !isNumericIpv4(address))
        return std::nullopt;
    return Redirection{std::string(address), *port};
}

XfrKind xfrKind(std::string_view line)
{
    // " NS " anywhere in the line wins over the third word being "SB".
    if (line.find(" NS ") != std::string_view::npos)
        return XfrKind::Notification;
    if (GetWord(line, 3) == "SB")
        return XfrKind::Switchboard;
    return XfrKind::Other;
}

SwitchboardHandOut parseSwitchboardHandOut(std::string_view line)
{
    // Words 4 and 6, in that order. Word 5 is not read.
    return {GetWord(line, 4), GetWord(line, 6)};
}

std::optional<ChatInvitation> parseInvitation(std::string_view line)
{
    ChatInvitation invitation{GetWord(line, 2), GetWord(line, 3), GetWord(line, 5),
                              GetWord(line, 6), GetWord(line, 7)};
    // Only an empty email refuses the line; the other four words may be empty. Word 4 is not read.
    if (invitation.email.empty())
        return std::nullopt;
    return invitation;
}

std::string challengeOf(std::string_view line)
{
    // Drops the first two words and keeps the rest as it is: "CHL 0 12345\r\n" gives "12345\r\n".
    // A line with fewer spaces keeps what is left.
    for (int i = 0; i < 2; ++i) {
        const auto space = line.find(' ');
        if (space != std::string_view::npos)
            line.remove_prefix(space + 1);
    }
    return std::string(line);
}

std::string challengeReply(std::string_view challenge)
{
    std::string reply(protocol::ProductId);
    reply += " 32\r\n";
    // The digest input is the challenge immediately followed by the product key, with no
    // separator.
    reply += DigestHex(std::string(challenge) + std::string(protocol::ProductKey));
    return reply;
}

std::string redactedLine(std::string_view line)
{
    if (line.substr(0, 4) != "USR ")
        return std::string(line);
    // Only USR lines with " TWN S " are cut. "USR 5 TWN S t=abc\r\n" becomes "USR 5 TWN S
    // ***\r\n", keeping the final CRLF.
    const auto twn = line.find(" TWN S ");
    if (twn == std::string_view::npos)
        return std::string(line);
    std::string shown(line.substr(0, twn + 7));
    shown += "***";
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n")
        shown += "\r\n";
    return shown;
}

std::optional<ErrorReply> parseErrorReply(std::string_view line)
{
    // A line needs a three-character code, a space and a transaction id. "911 3\r\n" gives {911,
    // 3}; a line without an id gives nullopt.
    if (line.size() < 5 || line[3] != ' ')
        return std::nullopt;
    const auto code = parseDecimal(line.substr(0, 3));
    const auto rest = line.substr(4);
    // The id ends at the first space, CR or LF.
    const auto id = parseDecimal(rest.substr(0, rest.find_first_of(" \r\n")));
    if (!code || !id)
        return std::nullopt;
    return ErrorReply{*code, *id};
}

namespace {

// The reasons of the codes the servers send, in UTF-8; empty for a code without one.
std::string_view errorReason(int code)
{
    switch (code) {
    case 201:
        return "paramètre invalide";
    case 205:
        return "adresse inconnue";
    case 206:
        return "nom de domaine manquant";
    case 208:
        return "adresse invalide";
    case 209:
        return "pseudo refusé";
    case 210:
        return "liste pleine";
    case 215:
        return "déjà dans la liste";
    case 216:
        return "absent de la liste";
    case 217:
        return "contact hors ligne";
    case 218:
        return "déjà dans cet état";
    case 219:
        return "déjà dans la liste opposée (autorisés ou bloqués)";
    case 280:
        return "échec du serveur de discussion";
    case 281:
        return "échec du transfert";
    case 500:
    case 501:
        return "erreur du serveur";
    case 600:
        return "serveur occupé";
    case 601:
        return "serveur indisponible";
    case 800:
        return "changements trop rapides";
    case 913:
        return "interdit en mode Invisible ou hors ligne";
    default:
        return {};
    }
}

// "<what failed> : <reason> (erreur <code>)." in Latin-1.
std::string errorSentence(std::string what, int code)
{
    const std::string_view reason = errorReason(code);
    std::string text = std::move(what);
    // A code without a reason falls back to "erreur du serveur". Code 217 after "Impossible
    // d'ajouter x" gives "Impossible d'ajouter x : contact hors ligne (erreur 217)."
    text += reason.empty() ? std::string(" : erreur du serveur") : " : " + std::string(reason);
    text += " (erreur " + std::to_string(code) + ").";
    // The text is built in UTF-8 and converted to Latin-1 once, at the end.
    return Utf8ToLatin1(text);
}

} // namespace

std::string commandErrorText(std::string_view command, std::string_view list,
                             std::string_view subject, int code)
{
    const std::string who(subject);
    std::string what;
    // For ADD, the list picks the wording: BL blocks, AL unblocks, any other list adds. For REM,
    // FL deletes and any other list modifies.
    if (command == "ADD")
        what = list == "BL"   ? "Impossible de bloquer " + who
               : list == "AL" ? "Impossible de débloquer " + who
                              : "Impossible d'ajouter " + who;
    else if (command == "REM")
        what = list == "FL" ? "Impossible de supprimer " + who : "Impossible de modifier " + who;
    else if (command == "REA")
        what = "Impossible de changer de pseudo";
    else if (command == "CHG")
        what = "Impossible de changer d'état";
    else if (command == "XFR")
        what = "Impossible d'ouvrir une discussion";
    else
        what = "Commande refusée";
    return errorSentence(std::move(what), code);
}

std::string signInErrorText(int code)
{
    return errorSentence("Connexion impossible", code);
}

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
    // The port must be non-empty, non-zero and at most 65535. The host part before the first colon
    // is not checked and may be empty.
    if (portText.empty() || !port || *port == 0 || *port > 65535)
        return std::nullopt;
    return SwitchboardAddress{std::string(address.substr(0, colon)), std::uint16_t(*port)};
}

std::string answerAuthentication(std::string_view auth, std::string_view sessionId)
{
    std::string answer(auth);
    answer += ' ';
    answer += sessionId;
    return answer;
}

std::optional<std::string> errorCode(std::string_view line)
{
    const std::string_view code = line.substr(0, 3);
    // Compares as text, not as numbers. "217" passes, but "MSG" does not because 'M' sorts after
    // '9'. "000" and "999" themselves are excluded.
    if (code > "000" && code < "999")
        return std::string(code);
    return std::nullopt;
}

std::vector<std::string_view> splitMessageText(std::string_view utf8, std::size_t maxBytes)
{
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    const auto white = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::vector<std::string_view> parts;
    // A do-while, so an empty text still gives one empty part.
    do {
        std::size_t cut = std::min(maxBytes, utf8.size());
        if (cut < utf8.size()) {
            // The last white space in the final quarter; white space is ASCII, so a cut after
            // it is always between characters.
            std::size_t space = 0;
            // Searches back over the last quarter. With a cut of 400, indices 399 down to 301 are
            // checked, and the cut goes after the white space found. A CR followed by LF is passed
            // over so the pair stays together. i + 1 is below cut, which is below size, so the
            // read stays inside.
            for (std::size_t i = cut; i > cut - cut / 4 && space == 0;) {
                --i;
                if (white(utf8[i]) && !(utf8[i] == '\r' && utf8[i + 1] == '\n'))
                    space = i + 1;
            }
            if (space > 0) {
                cut = space;
            } else {
                // A UTF-8 character is at most four bytes: its lead byte is at most three back.
                std::size_t back = cut;
                // Walks back over at most three continuation bytes to reach a lead byte.
                while (back > 0 && cut - back < 3 && continuation(utf8[back]))
                    --back;
                // If more than three continuation bytes were met, or the walk reached index 0, the
                // cut stays at maxBytes.
                if (!continuation(utf8[back]) && back > 0)
                    cut = back;
                // A line end goes whole into the next part.
                if (cut > 1 && utf8[cut - 1] == '\r' && utf8[cut] == '\n')
                    --cut;
            }
        }
        parts.push_back(utf8.substr(0, cut));
        utf8.remove_prefix(cut);
    } while (!utf8.empty());
    return parts;
}

std::vector<std::string> textMessageArguments(std::string_view latin1Text)
{
    // Converted first, so parts are measured in UTF-8 bytes. Each part gets "N <length>\r\n",
    // where length counts the header plus the part.
    const std::string body = Latin1ToUtf8(latin1Text);
    std::vector<std::string> messages;
    for (const std::string_view part : splitMessageText(body, MaxMessageBody))
        messages.push_back("N " + std::to_string(TextMessageHeader.size() + part.size()) + "\r\n" +
                           std::string(TextMessageHeader) + std::string(part));
    return messages;
}

ReceivedPayload classifyMessage(std::string_view block)
{
    // The command line ends at the first line end; no blank line can start before it.
    const std::size_t lineEnd = block.find("\r\n");
    // Without any CRLF, the default ReceivedPayload is returned.
    if (lineEnd == std::string_view::npos)
        return {};
    return classifyMessage(block.substr(0, lineEnd), block.substr(lineEnd + 2));
}

ReceivedPayload classifyMessage(std::string_view commandLine, std::string_view payload)
{
    // The command line holds no line end, and a kind's name holds none either, so the header
    // part is searched on both sides of the CR LF that joins them.
    std::string_view headers;
    std::string_view body;
    if (payload.starts_with("\r\n")) {
        body = payload.substr(2); // no header lines: the blank line follows the command line
    } else {
        const std::size_t blank = payload.find("\r\n\r\n");
        if (blank == std::string_view::npos)
            return {};
        headers = payload.substr(0, blank);
        body = payload.substr(blank + 4);
    }
    // Only the command line and the headers are searched, never the body, so a body that mentions
    // "text/plain" does not change the kind. Plain text is checked before the typing notice.
    const auto names = [&](std::string_view kind) {
        return commandLine.find(kind) != std::string_view::npos ||
               headers.find(kind) != std::string_view::npos;
    };
    if (names("text/plain"))
        return {PayloadKind::Text, body};
    if (names("text/x-msmsgscontrol"))
        return {PayloadKind::TypingNotice, body};
    return {PayloadKind::Other, body};
}

std::string redactLine(std::string_view line)
{
    std::string text(line);
    const std::string_view command = line.substr(0, 4);
    // Only USR and ANS lines are redacted, and not the ones whose third word is OK. "ANS 1 me@x
    // auth 42" becomes "ANS 1 me@x *** 42".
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
    // An empty fourth word, as in a space directly followed by the line end, leaves the text
    // unchanged.
    if (end > start)
        text.replace(start, end - start, "***");
    return text;
}

bool sameAddress(std::string_view a, std::string_view b)
{
    // Folds ASCII letters only, so other bytes must match exactly. Texts of different lengths are
    // never equal.
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace rules
