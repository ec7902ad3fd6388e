// SPDX-License-Identifier: GPL-2.0-or-later
// UUtils: the pure text functions of the protocol sessions (words of a line, percent coding,
// conversion between the one-byte text and UTF-8). Standard C++ only; every input yields a result.
//
// The one-byte text is Windows-1252 (the Windows ANSI code page of Western and French systems); the
// functions keep their historical "Latin1" names.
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
// Windows-1252 text in UTF-8: 0x00-0x7F and 0xA0-0xFF as the code point of the same value,
// 0x80-0x9F as the code page's letters and signs (the undefined 0x81, 0x8D, 0x8F, 0x90, 0x9D as
// U+0081...).
std::string Latin1ToUtf8(std::string_view text);
// UTF-8 decoded strictly to Windows-1252: a character the code page cannot hold becomes one '?',
// so does each maximal invalid subpart of a malformed sequence (the byte that breaks a sequence
// starts the next one); U+0000 becomes 0xFF, so the result never holds a zero byte.
std::string Utf8ToLatin1(std::string_view text);

// The code point of one byte of Windows-1252 text (always in the Basic Multilingual Plane).
char16_t Cp1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a code point: '?' when the code page cannot hold it; U+0000 gives 0xFF.
// The one rule for every text that becomes one-byte text, from the wire or from a widget.
char UnicodeToCp1252(char32_t codePoint);
