// SPDX-License-Identifier: GPL-2.0-or-later
// UUtils: the pure text functions of the protocol sessions (words of a line, percent coding,
// Latin-1/UTF-8 conversion). Standard C++ only; every input yields a result.
#pragma once

#include <string>
#include <string_view>

// The n-th space-separated word of line (counted from 1; n <= 1 gives word 1), trimmed of bytes
// <= 0x20 at both ends; empty when there is no such word.
std::string GetWord(std::string_view line, int n);
// Percent-encodes every byte but 0-9, A-Z, a-z, with two upper-case hex digits.
std::string UrlEncode(std::string_view text);
// Undoes percent coding ('+' stays '+'); never reads past the end of text.
std::string UrlDecode(std::string_view text);
// Each byte as the code point of the same value, in UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// Two-byte UTF-8 sequences to one byte each; a zero result byte becomes 0xFF.
std::string Utf8ToLatin1(std::string_view text);
