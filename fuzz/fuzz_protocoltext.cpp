// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the stand-in service's checks on the words of client lines, through its public functions:
// any line a client sends must get an answer, never a crash, and nothing said is written to a log;
// the shared word splitter reads every word as the client's GetWord does.
#include "FuzzInput.h"
#include "ProtocolConstants.h"
#include "ProtocolText.h"
#include "UUtils.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t n = input.byte() % 12;
    const std::string_view line = input.rest();

    const framing::Words words{std::string(line)};
    const std::string word = words.word(n);
    if (word.size() > line.size() || words.size() > line.size() + 1)
        std::abort();
    if (n >= 1 && words.after(n).size() > line.size())
        std::abort();
    // Both sides read the same words: the splitter's trimmed word n is the client's GetWord.
    if (words.trimmed(int(n) - 1) != GetWord(line, int(n) - 1))
        std::abort();
    (void)standin::isTrid(word);
    (void)standin::isEmail(word);
    (void)standin::isEncodedName(word);
    (void)standin::isStatus(word);
    (void)standin::productKey(word);
    bool supported = false;
    (void)standin::versionReply(words, supported);
    (void)standin::challengeAnswer(word, protocol::ProductKey);
    (void)standin::redactForLog(line);
    return 0;
}
