// SPDX-License-Identifier: GPL-2.0-or-later
// PassportRegistry: the Passport challenges handed out by the notification server and the tickets
// handed out by the login server, with their expiry, in capped tables.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Both kinds of entry expire; the tables are capped so a flood of sign-ins cannot grow them
// without bound.
class PassportRegistry
{
public:
    static constexpr std::size_t MaxEntries = 100000;
    static constexpr long long LifetimeSeconds = 600;

    // A new challenge for account (lower case), remembered until it expires.
    std::string issueChallenge(const std::string& account);
    // Whether every key=value pair of a live challenge issued to account is among fields (the
    // Authorization header's pairs, in any order).
    bool challengeAnswered(const std::string& account,
                           const std::map<std::string, std::string, std::less<>>& fields);
    // A new ticket "t=...&p=..." for account.
    std::string issueTicket(const std::string& account);
    // The account a ticket was issued to, while it is valid.
    std::optional<std::string> ticketAccount(std::string_view ticket);

private:
    void prune();

    struct Issued
    {
        std::string text;
        long long expires;
    };
    std::unordered_map<std::string, std::deque<Issued>> m_challenges; // by account
    std::unordered_map<std::string, Issued> m_tickets;                // ticket -> account
    std::string m_secret;
    long long m_lastPrune = 0;
};
