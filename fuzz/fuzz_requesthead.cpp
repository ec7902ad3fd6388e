// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the HTTPS login's request head reader: any bytes, cut into reads of any size, with a
// small cap, end in the same status and the same request as when they come in one read, with at
// most the cap and one byte held, and a complete head within the cap.
#include "FuzzInput.h"
#include "RequestHead.h"

#include <cstdlib>

using standin::RequestHeadReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t limit = input.byte() * 8 + 4;
    const unsigned step = input.byte();
    const std::string_view stream = input.rest();

    RequestHeadReader whole(limit);
    whole.feed(stream);
    RequestHeadReader pieces(limit);
    FuzzInput reads(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
    for (unsigned read = 0; !reads.empty(); ++read) {
        pieces.feed(reads.take((step + read * 13) % 97 + 1));
        if (pieces.held() > limit + 1)
            std::abort();
    }
    if (pieces.status() != whole.status())
        std::abort();
    if (whole.status() != RequestHeadReader::Status::Complete)
        return 0;
    if (pieces.head() != whole.head() || pieces.method() != whole.method() ||
        pieces.path() != whole.path() || pieces.authorization() != whole.authorization())
        std::abort();
    // The head and its final empty line fit the cap; no line inside it is empty or ends in a
    // bare LF; the path has no query and no space.
    const std::string& head = whole.head();
    if (head.size() + 4 > limit || head.find("\r\n\r\n") != std::string::npos ||
        stream.substr(0, head.size() + 4).substr(head.size()) != "\r\n\r\n")
        std::abort();
    for (std::size_t i = 0; i < head.size(); ++i)
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))
            std::abort();
    if (whole.path().find_first_of("? ") != std::string::npos ||
        whole.method().find(' ') != std::string::npos ||
        whole.authorization().find("\r\n") != std::string::npos)
        std::abort();
    return 0;
}
