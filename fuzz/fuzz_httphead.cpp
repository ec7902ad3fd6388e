// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzzes the reader of HTTPS response heads: any bytes, cut into reads of any size, with a small
// limit, must end in a defined status with at most the limit held.
#include "FuzzInput.h"
#include "platform/HttpHead.h"

#include <cstdlib>

using platform::HttpHeadReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t limit = input.byte() * 8 + 16;
    HttpHeadReader reader(limit);
    HttpHeadReader::Status status = HttpHeadReader::Status::Incomplete;
    while (!input.empty() && status == HttpHeadReader::Status::Incomplete)
        status = reader.feed(input.take(input.byte() + 1));
    const std::string& text = reader.text();
    if (status == HttpHeadReader::Status::Complete) {
        // Every line ends in CR LF, the bare LFs of the input included; none is empty.
        if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n" ||
            text.find("\r\n\r\n") != std::string::npos || text.size() > 2 * limit)
            std::abort();
        int code = 0;
        if (!platform::parseStatusLine(text.substr(0, text.find("\r\n")), code) || code < 200)
            std::abort();
    } else if (status != HttpHeadReader::Status::Incomplete && !text.empty()) {
        std::abort();
    }
    return 0;
}
