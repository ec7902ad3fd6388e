// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the text utilities with any bytes: every function must return, and the coding pairs must
// undo each other where they promise to.
#include "FuzzInput.h"
#include "UUtils.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const int n = int(input.byte()) - 16;
    const std::string_view text = input.rest();

    const std::string word = GetWord(text, n);
    if (word.size() > text.size() || word.find(' ') != std::string::npos)
        std::abort();
    if (UrlDecode(UrlEncode(text)) != text)
        std::abort();
    (void)UrlDecode(text);
    // Every Windows-1252 byte comes back from UTF-8 as itself, but 0x00, which comes back as 0xFF.
    std::string noZero(text);
    for (char& ch : noZero)
        ch = ch == '\0' ? '\xFF' : ch;
    if (Utf8ToLatin1(Latin1ToUtf8(text)) != noZero)
        std::abort();
    // Any bytes decode to at most as many bytes, never a zero one, and the result survives the
    // round trip.
    const std::string decoded = Utf8ToLatin1(text);
    if (decoded.size() > text.size() || decoded.find('\0') != std::string::npos)
        std::abort();
    if (Utf8ToLatin1(Latin1ToUtf8(decoded)) != decoded)
        std::abort();
    return 0;
}
