// SPDX-License-Identifier: GPL-2.0-or-later
// Passport: Authorization header and the searches over the raw response headers.
#include "Passport.h"

#include "TandrilConfig.h"
#include "UUtils.h"

namespace passport {
namespace {

// The messenger service's origin, with ':' '/' '.' percent-encoded as the login service expects.
std::string originUrl()
{
    const std::string plain = "http://messenger." + std::string(tandril::config::MailDomain);
    std::string encoded;
    for (const char c : plain) {
        if (c == ':')
            encoded += "%3A";
        else if (c == '/')
            encoded += "%2F";
        else if (c == '.')
            encoded += "%2E";
        else
            encoded += c;
    }
    return encoded;
}

// The text after the first occurrence of key, or none.
std::optional<std::string_view> after(std::string_view text, std::string_view key)
{
    const auto at = text.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return text.substr(at + key.size());
}

std::string_view upTo(std::string_view text, std::string_view stops)
{
    return text.substr(0, text.find_first_of(stops));
}

// Whether text starts with prefix (lower-case ASCII), letters compared in either case.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::string signInValue(std::string_view account)
{
    const auto at = account.find('@');
    if (at == std::string_view::npos)
        return "%40" + std::string(account);
    return std::string(account.substr(0, at)) + "%40" + std::string(account.substr(at + 1));
}

std::string passwordValue(std::string_view password)
{
    // The header is a comma-separated list whose values the login service percent-decodes, so
    // a ',' or '%' typed in a password must travel escaped; the service compares UTF-8.
    return UrlEncode(Latin1ToUtf8(password));
}

std::string authorizationHeader(std::string_view account, std::string_view password,
                                std::string_view challenge)
{
    return "Authorization: Passport1.4 OrgVerb=GET,OrgURL=" + originUrl() +
           ",sign-in=" + signInValue(account) + ",pwd=" + passwordValue(password) + "," +
           std::string(challenge);
}

LoginAddress loginAddress(std::string_view headers)
{
    const auto value = after(headers, "DALogin=");
    if (!value)
        return {};
    const std::string_view address = upTo(*value, ",\r\n");
    if (startsWithNoCase(address, "https://"))
        return {LoginAddress::Kind::Https, std::string(address)};
    if (startsWithNoCase(address, "http://"))
        return {LoginAddress::Kind::PlainHttp, {}};
    return {LoginAddress::Kind::Https, "https://" + std::string(address)};
}

std::optional<std::string> redirectTarget(std::string_view headers)
{
    const auto value = after(headers, "Location: ");
    if (!value)
        return std::nullopt;
    return std::string(upTo(*value, "\r"));
}

std::optional<std::string> ticket(std::string_view headers)
{
    if (headers.find("da-status=success") == std::string_view::npos)
        return std::nullopt;
    const auto value = after(headers, "from-PP=");
    if (!value || value->empty())
        return std::string();
    return std::string(upTo(value->substr(1), "'\r\n"));
}

std::optional<std::string> refusalText(std::string_view headers)
{
    const auto value = after(headers, "cbtxt=");
    if (!value)
        return std::nullopt;
    return Utf8ToLatin1(UrlDecode(upTo(*value, "\r")));
}

} // namespace passport
