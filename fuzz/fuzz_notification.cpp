// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the notification session's reader and dispatcher with no connection: the input arrives
// in reads of varying size at a fresh session's reader, which cuts lines, frames "MSG" payloads
// (their lines read for mail notices) and drops "NOT" payloads; a framing violation ends the
// connection and the reads go on. Its questions are answered at once, yes or no as the input
// says.
#include "Framing.h"
#include "FuzzInput.h"
#include "FuzzQtApp.h"
#include "session/NotificationSession.h"

#include <QCoreApplication>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Answers every question at once, from the bits of one input byte in turn, and dismisses every
// notice at once.
class FuzzAnswers
{
public:
    FuzzAnswers(NotificationSession& session, unsigned answers) : m_answers(answers)
    {
        using S = NotificationSession;
        QObject::connect(&session, &S::reverseAddAsked, &session,
                         [this, &session](const std::string& email, const std::string&) {
                             session.AnswerReverseAdd(email, next());
                         });
        QObject::connect(
            &session, &S::deleteConfirmationAsked, &session,
            [this, &session](const std::string& email) { session.AnswerDelete(email, next()); });
        QObject::connect(&session, &S::failureReported, &session, &S::FailureAcknowledged);
        for (auto told : {&S::commandRefused, &S::mailNotice, &S::notice})
            QObject::connect(&session, told, &session, &S::NoticeClosed);
    }

private:
    bool next() { return (m_answers >> (m_asked++ % 8)) & 1u; }

    unsigned m_answers;
    unsigned m_asked = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const unsigned answers = input.byte();
    const unsigned step = input.byte();
    SessionSettings settings;
    // Nothing leaves the process: "USR ... TWN S" starts a login at an address that is no URL
    // (it fails in the event loop, which never runs here), and the first "XFR ... NS" is one
    // redirection too many, so the server it names is never dialled.
    settings.nexusUrl.clear();
    settings.maxRedirections = 0;
    // All of a read in one slice: no slice is left waiting for an event loop that never runs.
    settings.sliceLines = INT_MAX;
    settings.sliceTime = std::chrono::hours(1);
    NotificationSession session(settings);
    FuzzAnswers answering(session, answers);
    session.SetNewMailNotices(step & 1u);

    for (unsigned read = 0; !input.empty(); ++read)
        session.ReceiveBytes(input.take((step + read * 31) % 512 + 1));
    return 0;
}
