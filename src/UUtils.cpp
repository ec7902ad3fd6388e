// SPDX-License-Identifier: GPL-2.0-or-later
// UUtils: word extraction, percent coding and Latin-1/UTF-8 conversion.
// Every function scans its input once and sizes its result up front.
#include "UUtils.h"

#include <cstddef>

namespace {

bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Value of a hexadecimal digit in either case, or -1.
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string GetWord(std::string_view line, int n)
{
    // Skip n - 1 spaces: each one ends a word, and two in a row enclose an empty word.
    std::size_t begin = 0;
    for (int i = 1; i < n; ++i) {
        const std::size_t space = line.find(' ', begin);
        if (space == std::string_view::npos)
            return {};
        begin = space + 1;
    }
    std::size_t end = line.find(' ', begin);
    if (end == std::string_view::npos)
        end = line.size();

    // Trim control bytes (tab, CR, LF, ...) left around the word.
    while (begin < end && static_cast<unsigned char>(line[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(line[end - 1]) <= 0x20)
        --end;
    return std::string(line.substr(begin, end - begin));
}

std::string UrlEncode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::size_t escaped = 0;
    for (const char ch : text)
        escaped += !isAsciiAlnum(static_cast<unsigned char>(ch));

    std::string result(text.size() + 2 * escaped, '\0');
    char* out = result.data();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c)) {
            *out++ = ch;
        } else {
            *out++ = '%';
            *out++ = digits[c >> 4];
            *out++ = digits[c & 0x0F];
        }
    }
    return result;
}

std::string UrlDecode(std::string_view text)
{
    // A "%" not followed by two hexadecimal digits (at the end of the text, or before other
    // bytes) is not an escape: it is copied as it stands and the scan goes on after it.
    std::string result;
    result.reserve(text.size());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char ch = text[i];
        if (ch == '%' && size - i > 2) {
            const int high = hexValue(static_cast<unsigned char>(text[i + 1]));
            const int low = hexValue(static_cast<unsigned char>(text[i + 2]));
            if (high >= 0 && low >= 0) {
                result.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        result.push_back(ch);
    }
    return result;
}

std::string Latin1ToUtf8(std::string_view text)
{
    std::size_t high = 0;
    for (const char ch : text)
        high += static_cast<unsigned char>(ch) >= 0x80;

    std::string result(text.size() + high, '\0');
    char* out = result.data();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            *out++ = ch;
        } else {
            *out++ = static_cast<char>(0xC0 + (c >> 6));
            *out++ = static_cast<char>(0x80 + (c & 0x3F));
        }
    }
    return result;
}

std::string Utf8ToLatin1(std::string_view text)
{
    // Any byte of 0x80 or above opens a two-byte pair, whatever it really is; longer sequences
    // are therefore consumed two bytes at a time. A missing second byte counts as 0x00.
    std::string result;
    result.reserve(text.size());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const auto first = static_cast<unsigned char>(text[i]);
        unsigned char out;
        if (first < 0x80) {
            out = first;
            i += 1;
        } else {
            const auto second = i + 1 < size ? static_cast<unsigned char>(text[i + 1]) : 0;
            out = static_cast<unsigned char>(((first & 0x03) << 6) + (second & 0x3F));
            i += 2;
        }
        // The result never holds a zero byte.
        result.push_back(static_cast<char>(out == 0 ? 0xFF : out));
    }
    return result;
}
