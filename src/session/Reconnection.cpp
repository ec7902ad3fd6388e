// SPDX-License-Identifier: GPL-2.0-or-later
// Reconnection: the decisions after a session's end and the waits between attempts.
#include "session/Reconnection.h"

#include <QNetworkInformation>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <utility>

namespace rules {

// "OUT[ <reason>]": "OTH" and "SSD" are the reasons servers give; the others are not known.
SessionEnd endOfSignOff(std::string_view line)
{
    // "OUT" and its space take four characters, so a reason starts at index 4. "OUT\r\n" leaves
    // "\n", which the trim below empties, giving ServerSignOff.
    std::string_view reason = line.size() > 4 ? line.substr(4) : std::string_view();
    // Trailing CR, LF and spaces are trimmed, so "OUT OTH\r\n" compares as "OTH".
    while (!reason.empty() &&
           (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.remove_suffix(1);
    if (reason == "OTH")
        return SessionEnd::SignedInElsewhere;
    if (reason == "SSD")
        return SessionEnd::ServerShutdown;
    return SessionEnd::ServerSignOff;
}

bool signsInAgainAfter(SessionEnd end, bool wasSignedIn, bool retrying)
{
    // A session that was never signed in and is not a retry never signs in again by itself,
    // whatever the end.
    if (!wasSignedIn && !retrying)
        return false;
    switch (end) {
    case SessionEnd::ConnectionError:
    case SessionEnd::ConnectionLost:
    case SessionEnd::NoReply:
    case SessionEnd::KeepAliveLost:
    case SessionEnd::ServerShutdown:
    case SessionEnd::LoginUnreachable:
        return true;
    // A sign-in elsewhere, a plain sign-off, a refusal or any other failure ends the attempts.
    case SessionEnd::SignedInElsewhere:
    case SessionEnd::ServerSignOff:
    case SessionEnd::Refused:
    case SessionEnd::Failure:
        break;
    }
    return false;
}

std::chrono::milliseconds reconnectDelay(const std::vector<std::chrono::milliseconds>& schedule,
                                         int attempt, double random, double spread)
{
    if (schedule.empty())
        return std::chrono::milliseconds(0);
    // The attempt is clamped into the schedule. With three entries, attempt 7 uses entry 2 and a
    // negative attempt uses entry 0.
    const auto at = std::size_t(std::clamp<long long>(attempt, 0, (long long)schedule.size() - 1));
    const double base = double(std::max<long long>(schedule[at].count(), 0));
    // The factor lies in [1 - spread, 1 + spread]. With a base of 10000 ms, spread 0.2 and random
    // 0.75, the factor is 1.1, giving 11000 ms. Random 0 gives 8000 ms.
    const double factor =
        1.0 + std::clamp(spread, 0.0, 1.0) * (2.0 * std::clamp(random, 0.0, 1.0) - 1.0);
    return std::chrono::milliseconds(std::llround(base * factor));
}

} // namespace rules

Reconnection::Reconnection(std::vector<std::chrono::milliseconds> schedule, double spread,
                           QObject* parent)
    : QObject(parent), m_schedule(std::move(schedule)), m_spread(spread)
{
    // Precise: the count shown and the attempt agree to the second.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_ticker.setSingleShot(true);
    m_ticker.setTimerType(Qt::PreciseTimer);
    // When the wait ends, the countdown stops and 0 is told before attemptDue, so no count shows
    // while the attempt runs.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_ticker.stop();
        emit countdown(0);
        emit attemptDue();
    });
    connect(&m_ticker, &QTimer::timeout, this, &Reconnection::tick);
}

void Reconnection::Lost(int status)
{
    watchNetwork();
    // Only the first loss of a run resets the count and keeps the status. Later losses keep both,
    // so the schedule advances and the earlier status survives.
    if (!m_active) {
        m_active = true;
        m_attempts = 0;
        m_status = status;
    }
    // Spread so that many clients dropped at once do not all come back at the same moment.
    m_lastDelay = rules::reconnectDelay(m_schedule, m_attempts,
                                        QRandomGenerator::global()->generateDouble(), m_spread);
    // Counted after the delay is taken, so the first loss uses schedule entry 0.
    ++m_attempts;
    m_due = std::chrono::steady_clock::now() + m_lastDelay;
    m_timer.start(m_lastDelay);
    // -1 makes tick emit the new wait's first count even when it equals the last one shown.
    m_shown = -1;
    tick();
}

void Reconnection::Attempting()
{
    // Read before the timers stop, because Waiting reads m_timer's state.
    const bool waited = Waiting();
    m_timer.stop();
    m_ticker.stop();
    if (waited)
        emit countdown(0);
}

void Reconnection::AttemptNow()
{
    // Without a waiting attempt nothing happens, so a network report during a running attempt
    // starts no second one.
    if (!Waiting())
        return;
    // Stopping m_timer first means its own handler cannot emit attemptDue a second time.
    Attempting();
    emit attemptDue();
}

void Reconnection::Stop()
{
    Attempting();
    m_active = false;
    m_attempts = 0;
    m_status = -1;
}

int Reconnection::SecondsLeft() const
{
    if (!Waiting())
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_due - std::chrono::steady_clock::now());
    // Rounds up: 4001 ms left gives 5 and 4000 ms gives 4. It never goes below 1 while waiting, so
    // 0 always means no wait.
    return int(std::max<long long>((left.count() + 999) / 1000, 1));
}

void Reconnection::tick()
{
    if (!Waiting())
        return;
    const int seconds = SecondsLeft();
    if (seconds != m_shown) {
        m_shown = seconds;
        emit countdown(seconds);
    }
    // Again when the rounded-up count drops by one.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_due - std::chrono::steady_clock::now());
    // With 4300 ms left and 5 shown, next is 300 ms, after which SecondsLeft is 4.
    const auto next = left - std::chrono::milliseconds(std::int64_t(seconds - 1) * 1000);
    // The last second ends with the attempt itself.
    if (seconds > 1 && next.count() > 0)
        m_ticker.start(next);
}

void Reconnection::watchNetwork()
{
    if (m_watchingNetwork)
        return;
    // Set before loading, so a missing back end is tried once only. Without one, the timers alone
    // bring the attempts.
    m_watchingNetwork = true;
    if (!QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // Only a change to Online brings the attempt forward. AttemptNow ignores it when
                // no attempt waits.
                if (reachability == QNetworkInformation::Reachability::Online)
                    AttemptNow();
            });
}
