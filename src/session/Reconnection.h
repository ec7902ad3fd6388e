// SPDX-License-Identifier: GPL-2.0-or-later
// Reconnection: how a notification session ended, whether that calls for signing in again by
// itself, and the waits between the attempts.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <string_view>
#include <vector>

// How a notification session ended.
enum class SessionEnd {
    ConnectionError,   // the socket failed: refused, reset, unreachable
    ConnectionLost,    // the server closed without "OUT", or sent data went unacknowledged
    NoReply,           // a step of the sign-in or a status change went unanswered
    KeepAliveLost,     // nothing came after "PNG" within the limit
    ServerShutdown,    // "OUT SSD"
    SignedInElsewhere, // "OUT OTH": the same account signed in from another place
    ServerSignOff,     // "OUT" with no reason, or another one
    Refused,           // the password or ticket refused, or a sign-in step refused
    LoginUnreachable,  // the Passport service could not be reached or did not answer
    Failure,           // anything else: a broken exchange, a framing violation, a redirection loop
};

namespace rules {

// The end an "OUT" line from the notification server means, by its reason word.
SessionEnd endOfSignOff(std::string_view line);

// Whether the session signs in again by itself after this end. Only a connection that was lost
// does: once signed in (wasSignedIn), or on an attempt made after such a loss (retrying); a
// sign-in the user started that never got through ends with a box as before.
bool signsInAgainAfter(SessionEnd end, bool wasSignedIn, bool retrying);

// The wait before attempt number attempt (0 for the first) of the schedule: its entry, or its
// last one past the end, spread by up to spread (a fraction) either way. random is in [0, 1):
// 0 gives the shortest wait, 0.5 the entry itself, just under 1 the longest.
std::chrono::milliseconds reconnectDelay(const std::vector<std::chrono::milliseconds>& schedule,
                                         int attempt, double random, double spread);

} // namespace rules

// The attempts of one lost connection: the wait before each, and the status to set again. It
// only keeps time; the window signs in when attemptDue comes and says how each attempt ended.
class Reconnection : public QObject
{
    Q_OBJECT
public:
    Reconnection(std::vector<std::chrono::milliseconds> schedule, double spread,
                 QObject* parent = nullptr);

    // The connection was lost, or an attempt ended the same way: the next attempt waits for its
    // delay. status: the selector index the user had before the first loss (kept from then on).
    void Lost(int status);
    // An attempt starts now (the wait, if any, ends without attemptDue).
    void Attempting();
    // The next attempt is due at once (the network came back, or the user pressed the sign-in
    // button); nothing when no attempt waits.
    void AttemptNow();
    // No more attempts: an attempt signed in, the user edited the panel or signed out, or a
    // refusal ended them. The next loss starts the schedule over.
    void Stop();

    // From a loss until Stop.
    bool Active() const { return m_active; }
    // An attempt waits for its time.
    bool Waiting() const { return m_timer.isActive(); }
    // The status to set again after signing in.
    int Status() const { return m_status; }
    // Attempts scheduled since the loss, and the wait of the last one.
    int Attempts() const { return m_attempts; }
    std::chrono::milliseconds LastDelay() const { return m_lastDelay; }
    // Whole seconds until the next attempt, rounded up; 0 when none waits.
    int SecondsLeft() const;

signals:
    // The next attempt is due: sign in again.
    void attemptDue();
    // The seconds left changed (at the start of a wait and each second of it); 0 when no
    // attempt waits any more.
    void countdown(int seconds);

private:
    // From the first loss on, the system reporting the network back brings the next attempt
    // forward (where Qt has a network information back end; elsewhere nothing). Not at start:
    // the back end costs memory a session that never drops does not need.
    void watchNetwork();

    void tick();

    const std::vector<std::chrono::milliseconds> m_schedule;
    const double m_spread;
    QTimer m_timer;  // the wait of the next attempt
    QTimer m_ticker; // the countdown, each second
    std::chrono::steady_clock::time_point m_due;
    std::chrono::milliseconds m_lastDelay{0};
    int m_attempts = 0;
    int m_status = -1;
    int m_shown = -1; // the seconds last told
    bool m_active = false;
    bool m_watchingNetwork = false;
};
