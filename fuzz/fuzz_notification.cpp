// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the notification session's line dispatcher with no connection: the input is cut into
// lines by the reader's framing, in reads of varying size, and each line goes to ProcessLine of a
// fresh session. Its questions are answered at once, yes or no as the input says.
#include "Framing.h"
#include "FuzzInput.h"
#include "session/NotificationSession.h"
#include "session/SessionRules.h"

#include <QCoreApplication>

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

// Lines whose handling would leave the process: "USR ... TWN S" starts the Passport exchange
// over HTTPS (its parsing has a target of its own), and "XFR ... NS" dials the server it names.
// Of the redirection only the parsing runs.
bool leavesProcess(const std::string& line)
{
    if (line.compare(0, 3, "USR") == 0 && line.find("TWN S") != std::string::npos)
        return true;
    if (line.compare(0, 3, "XFR") == 0 && rules::xfrKind(line) == rules::XfrKind::Notification) {
        (void)rules::parseRedirection(line);
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Once per process: QObject, timers and queued calls need it.
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const unsigned answers = input.byte();
    const unsigned step = input.byte();
    NotificationSession session(SessionSettings{});
    FuzzAnswers answering(session, answers);
    session.SetNewMailNotices(step & 1u);

    framing::LineBuffer buffer;
    for (unsigned read = 0; !input.empty(); ++read) {
        buffer.append(input.take((step + read * 31) % 512 + 1));
        std::string line;
        framing::LineBuffer::Status status;
        while ((status = buffer.takeLine(line)) == framing::LineBuffer::Status::Complete) {
            if (!leavesProcess(line))
                session.ProcessLine(line);
        }
        // The reader drops the connection here; what follows is a new stream.
        if (status == framing::LineBuffer::Status::TooLong)
            buffer.clear();
    }
    return 0;
}
