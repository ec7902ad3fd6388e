// SPDX-License-Identifier: GPL-2.0-or-later
// ProtocolText: replies, challenges and payloads composed by the stand-in service.
#include "ProtocolText.h"

#include "ProtocolConstants.h"

#include "md5.h"

#include <cstdio>

namespace standin {

bool isTrid(std::string_view text)
{
    // Only decimal digits are accepted, so a sign or a space fails. Leading zeros count toward the
    // ten, so "0000000001" passes and "12345678901" fails.
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isEmail(std::string_view text)
{
    if (text.size() < 3 || text.size() > 129)
        return false;
    // The byte is read as unsigned, so every byte from 0x80 up fails along with control bytes,
    // space and DEL. Comma and '%' are also refused.
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7f || c == ',' || c == '%')
            return false;
    const std::size_t at = text.find('@');
    if (at == 0 || at == std::string_view::npos || text.find('@', at + 1) != text.npos)
        return false;
    const std::string_view domain = text.substr(at + 1);
    const std::size_t dot = domain.find('.');
    return dot != 0 && dot != domain.npos && dot + 1 < domain.size();
}

bool isEncodedName(std::string_view text)
{
    // The limit is on the encoded bytes. Bytes from 0x80 up are allowed; only control bytes, space
    // and DEL are refused.
    if (text.empty() || text.size() > MaxNameLength)
        return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return true;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        // Both cases of hex letter are accepted, so "%2f" and "%2F" give the same byte.
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist, so a trailing "%" or "%4" makes the whole text fail rather than
        // being copied as it stands.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Any byte value can come out, including 0x00 or bytes that are not UTF-8. The login
        // checks the decoded password with isUtf8 for that reason.
        out.push_back(char(high * 16 + low));
        // The two digits are skipped and the output is never scanned again, so "%2541" decodes to
        // "%41", not "A".
        i += 2;
    }
    return out;
}

std::optional<std::map<std::string, std::string, std::less<>>> keyValueList(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> fields;
    std::size_t start = 0;
    // Using "<=" means empty text still yields one empty item, which fails for lacking '='. A
    // trailing comma fails the same way, so "a=1," gives nothing.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = text.substr(start, end - start);
        // Only the first '=' splits an item, so "x=a=b" gives x → "a=b" and "b=" gives an empty
        // value. Keys are neither trimmed nor folded, so " a" and "a" are different keys.
        const std::size_t eq = item.find('=');
        if (eq == 0 || eq == std::string_view::npos)
            return std::nullopt;
        if (!fields.emplace(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)))
                 .second)
            return std::nullopt;
        // After the last item, end equals the size, so start becomes size + 1 and the loop stops.
        start = end + 1;
    }
    return fields;
}

bool isStatus(std::string_view code)
{
    // This is an exact, case-sensitive match against each known code in turn.
    for (std::string_view known : protocol::StatusCodes)
        if (code == known)
            return true;
    return false;
}

std::string versionReply(const framing::Words& words, bool& supported)
{
    // Words are numbered from 1, with the command as word 1 and the trid as word 2. The versions
    // start at word 3, and the scan stops at the first empty word.
    const std::string_view trid = words.view(2);
    std::string chosen;
    supported = false;
    bool cvr0 = false;
    // Each known version is echoed once, in the client's order, however often it was listed.
    for (std::size_t i = 3; i <= words.size(); ++i) {
        const std::string_view version = words.view(i);
        if (version.empty())
            break;
        if (version == "MSNP8" && !supported) {
            supported = true;
            chosen += chosen.empty() ? "MSNP8" : " MSNP8";
        } else if (version == "CVR0" && !cvr0) {
            cvr0 = true;
            chosen += chosen.empty() ? "CVR0" : " CVR0";
        }
    }
    // CVR0 alone is not enough. "VER 1 CVR0" gets "VER 1 0", while "VER 1 CVR0 MSNP8 CVR0" gets
    // "VER 1 CVR0 MSNP8".
    if (!supported)
        return "VER " + std::string(trid) + " 0";
    return "VER " + std::string(trid) + " " + chosen;
}

std::string cvrReply(std::string_view trid)
{
    return "CVR " + std::string(trid) +
           " 5.0.0540 5.0.0540 1.0.0000 http://download.tandril.test/tandril-setup.exe "
           "http://messenger.tandril.test";
}

std::string passportChallenge(std::string_view account, long long unixTime, std::string_view secret)
{
    // The time appears in the text as ct and also feeds the digest. One account in one second,
    // with the same secret, always gets the same challenge.
    const std::string ct = std::to_string(unixTime);
    std::string seed(account);
    seed += ct;
    seed += secret;
    // The login checks that every pair of the issued challenge, tpf and ct included, comes back in
    // the Authorization header.
    return "lc=1033,id=507,tw=40,fs=1,ru=http%3A%2F%2Fmessenger%2Etandril%2Etest,ct=" + ct +
           ",kpp=1,kv=5,ver=2.1.0173.1,tpf=" + DigestHex(seed);
}

std::string challengeAnswer(std::string_view challenge, std::string_view key)
{
    // The key is appended to the challenge with no separator before the digest.
    std::string text(challenge);
    text += key;
    return DigestHex(text);
}

std::optional<std::string_view> productKey(std::string_view productId)
{
    if (productId == protocol::ProductId)
        return protocol::ProductKey;
    return std::nullopt;
}

std::string profilePayload(const ProfileFields& f)
{
    // The port's two bytes are swapped before it is printed: 8080 (0x1F90) is written as 0x901F,
    // which is 36895.
    const unsigned short swapped =
        static_cast<unsigned short>(((f.clientPort & 0xff) << 8) | (f.clientPort >> 8));
    // The upper 32 bits lose their top bit, and the lower 32 bits are read as a signed value. A
    // memberId of 0x1FFFFFFFF gives high 1 and low -1.
    const long long high = static_cast<long long>(f.memberId >> 32) & 0x7fffffff;
    const long long low = static_cast<long long>(static_cast<int>(f.memberId & 0xffffffffu));
    std::string p;
    p += "MIME-Version: 1.0\r\n";
    p += "Content-Type: text/x-msmsgsprofile; charset=UTF-8\r\n";
    p += "LoginTime: " + std::to_string(f.loginTime) + "\r\n";
    p += "EmailEnabled: 1\r\n";
    p += "MemberIdHigh: " + std::to_string(high) + "\r\n";
    p += "MemberIdLow: " + std::to_string(low) + "\r\n";
    p += "lang_preference: 1036\r\n";
    p += "preferredEmail: " + f.email + "\r\n";
    p += "country: FR\r\n";
    p += "PostalCode: \r\n";
    p += "Gender: \r\n";
    p += "Kid: 0\r\n";
    p += "Age: \r\n";
    p += "BDayPre: \r\n";
    p += "Birthday: \r\n";
    p += "Wallet: \r\n";
    p += "Flags: 1027\r\n";
    p += "sid: 507\r\n";
    p += "kv: 5\r\n";
    p += "MSPAuth: " + f.mspAuth + "\r\n";
    p += "ClientIP: " + f.clientIp + "\r\n";
    p += "ClientPort: " + std::to_string(swapped) + "\r\n";
    // The empty line ends the headers; this payload has no body.
    p += "\r\n";
    return p;
}

std::string initialMailPayload(int unread, std::string_view postUrl)
{
    std::string p;
    p += "MIME-Version: 1.0\r\n";
    p += "Content-Type: text/x-msmsgsinitialemailnotification; charset=UTF-8\r\n";
    // This empty line ends the MIME headers, so the mail counts and URLs after it form the body,
    // which ends with one more empty line.
    p += "\r\n";
    p += "Inbox-Unread: " + std::to_string(unread) + "\r\n";
    p += "Folders-Unread: 0\r\n";
    p += "Inbox-URL: /cgi-bin/HoTMaiL\r\n";
    p += "Folders-URL: /cgi-bin/folders\r\n";
    p += "Post-URL: " + std::string(postUrl) + "\r\n";
    p += "\r\n";
    return p;
}

std::string newMailPayload(std::string_view fromName, std::string_view fromAddress,
                           std::string_view subject, std::string_view postUrl, int id)
{
    std::string p;
    p += "MIME-Version: 1.0\r\n";
    p += "Content-Type: text/x-msmsgsemailnotification; charset=UTF-8\r\n";
    p += "\r\n";
    p += "From: " + std::string(fromName) + "\r\n";
    // The id only reaches Message-URL; the "id:" line further down is always 2.
    p += "Message-URL: /cgi-bin/getmsg?msg=MSG" + std::to_string(id) +
         "&start=1&len=1200&curmbox=ACTIVE\r\n";
    p += "Post-URL: " + std::string(postUrl) + "\r\n";
    p += "Subject: " + std::string(subject) + "\r\n";
    p += "Dest-Folder: ACTIVE\r\n";
    p += "From-Addr: " + std::string(fromAddress) + "\r\n";
    p += "id: 2\r\n";
    p += "\r\n";
    return p;
}

std::string typingPayload(std::string_view email)
{
    // After the headers and their empty line, the body is one more CRLF.
    return "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgscontrol\r\nTypingUser: " +
           std::string(email) + "\r\n\r\n\r\n";
}

std::string textPayload(std::string_view utf8Body)
{
    return "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "X-MMS-IM-Format: FN=Arial; EF=; CO=0; CS=0; PF=22\r\n\r\n" +
           std::string(utf8Body);
}

std::string hotmailHeader(std::string_view payload)
{
    // The length is the payload's byte count, which the reader needs in order to know where the
    // payload ends.
    return "MSG Hotmail Hotmail " + std::to_string(payload.size());
}

namespace {

constexpr std::string_view Hidden = "[hidden]";

// Only the text is folded to lower case, and only for ASCII letters, so lowerPrefix must already
// be lower case.
bool startsNoCase(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != lowerPrefix[i])
            return false;
    }
    return true;
}

// The line with its word n (from 1; words split at single spaces) hidden, when it has one.
std::string hideWord(std::string_view line, std::size_t n)
{
    std::size_t start = 0;
    // Each single space ends a word, so two spaces in a row make an empty word. With fewer than n
    // words, the line is returned unchanged. hideWord("USR 5 TWN S abc", 5) gives "USR 5 TWN S
    // [hidden]".
    for (std::size_t i = 1; i < n; ++i) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos)
            return std::string(line);
        start = space + 1;
    }
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos)
        end = line.size();
    return std::string(line.substr(0, start)) + std::string(Hidden) + std::string(line.substr(end));
}

// One line of a head or payload, or one command line.
std::string redactLine(std::string_view line)
{
    // The whole value is replaced and the header name is rewritten in one fixed case.
    if (startsNoCase(line, "authorization:"))
        return "Authorization: " + std::string(Hidden);
    if (startsNoCase(line, "mspauth:"))
        return "MSPAuth: " + std::string(Hidden);
    const framing::Words words{std::string(line)};
    const std::string_view command = words.view(1);
    std::string out;
    if (command == "USR" && words.view(3) == "TWN" && words.view(4) == "S")
        out = hideWord(line, 5);
    else if (command == "USR" && words.size() >= 4 && words.view(3) != "TWN" &&
             words.view(3) != "OK")
        out = hideWord(line, 4); // the switchboard's "USR trid account cookie"
    else if (command == "ANS")
        out = hideWord(line, 4);
    else if (command == "XFR" && words.view(5) == "CKI")
        out = hideWord(line, 6);
    else if (command == "RNG" && words.view(4) == "CKI")
        out = hideWord(line, 5);
    else
        out.assign(line);
    // The ticket in a login answer's Authentication-Info.
    constexpr std::string_view key = "from-PP='";
    // Each next search starts past "from-PP='" plus "[hidden]" plus the closing quote, so the text
    // just written is not matched again. With no closing quote, everything up to the end of the
    // line is hidden. In that case the next start can pass the end, and find then gives npos.
    for (std::size_t at = out.find(key); at != std::string::npos;
         at = out.find(key, at + key.size() + Hidden.size() + 1)) {
        const std::size_t start = at + key.size();
        std::size_t end = out.find('\'', start);
        if (end == std::string::npos)
            end = out.size();
        out.replace(start, end - start, Hidden);
    }
    return out;
}

} // namespace

std::string redactForLog(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        // The text is split only at CRLF; a lone LF stays inside its line.
        const std::size_t end = text.find("\r\n", pos);
        // When no CRLF is left, substr with npos takes the rest of the text. A text ending in CRLF
        // therefore ends with one empty line, which is kept.
        out += redactLine(text.substr(pos, end == std::string_view::npos ? end : end - pos));
        if (end == std::string_view::npos)
            break;
        out += "\r\n";
        pos = end + 2;
    }
    return out;
}

} // namespace standin
