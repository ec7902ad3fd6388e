// SPDX-License-Identifier: GPL-2.0-or-later
// PassportRegistry: issuing, checking and expiring Passport challenges and tickets.
#include "PassportRegistry.h"

#include "ProtocolText.h"
#include "ServiceClock.h"

#include <QRandomGenerator>

// Drops expired challenges and tickets, at most once per second, unless the two maps together hold
// MaxEntries or more, in which case it scans again within the same second.
void PassportRegistry::prune()
{
    const long long now = unixNow();
    if (now == m_lastPrune && m_challenges.size() + m_tickets.size() < MaxEntries)
        return;
    m_lastPrune = now;
    for (auto it = m_challenges.begin(); it != m_challenges.end();) {
        auto& list = it->second;
        // Each list is appended in issue order with the same lifetime, so expired entries sit at
        // the front and the loop stops at the first live one.
        while (!list.empty() && list.front().expires < now)
            list.pop_front();
        it = list.empty() ? m_challenges.erase(it) : std::next(it);
    }
    for (auto it = m_tickets.begin(); it != m_tickets.end();)
        it = it->second.expires < now ? m_tickets.erase(it) : std::next(it);
}

std::string PassportRegistry::issueChallenge(const std::string& account)
{
    // The secret is made once, on the first challenge, and mixed with a fresh 64-bit random number
    // into every challenge text.
    if (m_secret.empty())
        m_secret = randomText(24, "abcdefghijklmnopqrstuvwxyz0123456789");
    if (m_challenges.size() >= MaxEntries)
        prune();
    std::string text = standin::passportChallenge(
        account, unixNow(), m_secret + std::to_string(QRandomGenerator::system()->generate64()));
    // When the map is full, a new account's challenge is still returned but not stored, so its
    // answer will be rejected.
    if (m_challenges.size() < MaxEntries || m_challenges.count(account)) {
        auto& list = m_challenges[account];
        // Keeps at most eight outstanding challenges per account, dropping the oldest.
        if (list.size() >= 8)
            list.pop_front();
        list.push_back(Issued{text, unixNow() + LifetimeSeconds});
    }
    return text;
}

bool PassportRegistry::challengeAnswered(
    const std::string& account, const std::map<std::string, std::string, std::less<>>& fields)
{
    auto it = m_challenges.find(account);
    if (it == m_challenges.end())
        return false;
    const long long now = unixNow();
    // An answer passes when any unexpired, parsable challenge has all of its key-value pairs
    // matched exactly in fields; extra fields are ignored.
    for (const Issued& issued : it->second) {
        if (issued.expires < now)
            continue;
        const auto challenge = standin::keyValueList(issued.text);
        if (!challenge)
            continue;
        bool all = true;
        for (const auto& [key, value] : *challenge) {
            auto field = fields.find(key);
            if (field == fields.end() || field->second != value) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

std::string PassportRegistry::issueTicket(const std::string& account)
{
    if (m_tickets.size() >= MaxEntries)
        prune();
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!*";
    const std::string ticket =
        "t=" + randomText(40, alphabet) + "$$&p=" + randomText(40, alphabet) + "$$";
    // A full map still hands out the ticket, but ticketAccount will not know it.
    if (m_tickets.size() < MaxEntries)
        m_tickets[ticket] = Issued{account, unixNow() + LifetimeSeconds};
    return ticket;
}

std::optional<std::string> PassportRegistry::ticketAccount(std::string_view ticket)
{
    auto it = m_tickets.find(std::string(ticket));
    // Lookup does not consume the ticket, so it works until it expires.
    if (it == m_tickets.end() || it->second.expires < unixNow())
        return std::nullopt;
    return it->second.text;
}
