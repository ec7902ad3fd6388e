// Fuzzes the stand-in service's checks on the words of client lines, through its public functions:
// any line a client sends must get an answer, never a crash.
#include "FuzzInput.h"
#include "ProtocolText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const int n = int(input.byte() % 12) - 1;
    const std::string_view line = input.rest();

    const std::string word = standin::word(line, n);
    if (word.size() > line.size())
        std::abort();
    if (n >= 1 && standin::afterWord(line, n).size() > line.size())
        std::abort();
    (void)standin::isTrid(word);
    (void)standin::isEmail(word);
    (void)standin::isEncodedName(word);
    (void)standin::isStatus(word);
    (void)standin::productKey(word);
    bool supported = false;
    (void)standin::versionReply(line, supported);
    (void)standin::challengeAnswer(word, standin::ProductKey);
    return 0;
}
