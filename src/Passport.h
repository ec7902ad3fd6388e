// SPDX-License-Identifier: GPL-2.0-or-later
// Passport: the text work of the Passport 1.4 login (the Authorization header, and what is read
// from the raw response headers). Standard C++ only; every input yields a result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace passport {

// The account with its first "@" written "%40"; without "@", "%40" followed by the account.
// Nothing else is encoded.
std::string signInValue(std::string_view account);

// The pwd field's value: the typed (ISO 8859-1) password in UTF-8, every byte but ASCII letters
// and digits percent-encoded.
std::string passwordValue(std::string_view password);

// "Authorization: Passport1.4 OrgVerb=GET,OrgURL=<origin>,sign-in=<account>,pwd=<password>,
// <challenge>" on one line, the password encoded by passwordValue, the challenge as it is.
std::string authorizationHeader(std::string_view account, std::string_view password,
                                std::string_view challenge);

// What a nexus answer says of the login service: the DALogin value, up to its ",", used as it is
// when it starts with "https://" (any letter case), refused when it starts with "http://" (the
// password never travels in clear), and otherwise with "https://" put before it.
struct LoginAddress
{
    enum class Kind { Missing, Https, PlainHttp };
    Kind kind = Kind::Missing;
    std::string url; // the address to use, for Https only
};
LoginAddress loginAddress(std::string_view headers);

// The address after "Location: ", up to its CR; none when the answer is no redirection.
std::optional<std::string> redirectTarget(std::string_view headers);

// The text inside the quotes after "from-PP=" when the answer says "da-status=success"; none
// otherwise. The ticket also ends at a line end, so it can never carry one into a command.
std::optional<std::string> ticket(std::string_view headers);

// The service's explanation after "cbtxt=", up to the CR, percent-decoded and as one byte per
// character; none without "cbtxt=".
std::optional<std::string> refusalText(std::string_view headers);

} // namespace passport
