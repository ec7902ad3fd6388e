// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes what the Passport login reads from the raw headers of a nexus or login answer, and the
// Authorization header built from what the user typed.
#include "FuzzInput.h"
#include "Passport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::string_view account = input.take(input.byte() % 64);
    const std::string_view password = input.take(input.byte() % 32);
    const std::string_view headers = input.rest();

    (void)passport::authorizationHeader(account, password, headers);
    // The login address is used only over TLS: a kept address is an https one.
    if (const auto login = passport::loginAddress(headers);
        login.kind == passport::LoginAddress::Kind::Https &&
        (login.url.size() < 8 || login.url.find_first_of("\r\n") != std::string::npos))
        std::abort();
    (void)passport::redirectTarget(headers);
    (void)passport::refusalText(headers);
    // The ticket goes into a command line: it must never carry a line end.
    if (const auto ticket = passport::ticket(headers);
        ticket && ticket->find_first_of("\r\n") != std::string::npos)
        std::abort();
    return 0;
}
