// SPDX-License-Identifier: GPL-2.0-or-later
// UUtils: word extraction, percent coding and Windows-1252/UTF-8 conversion.
// Every function scans its input once and sizes its result up front.
#include "UUtils.h"

#include <array>
#include <cstddef>
#include <cstring>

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

// What Windows-1252 puts at 0x80-0x9F. The five bytes it leaves undefined keep the C1 control of
// the same value, as Windows's own conversion does, so that every byte survives a round trip.
constexpr std::array<char16_t, 32> HighCodePoints = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80-0x87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88-0x8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90-0x97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98-0x9F
};

constexpr char16_t codePointOf(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? HighCodePoints[byte - 0x80] : char16_t(byte);
}

// The way back from a code point to its byte in 0x80-0x9F: slot (code point % ReverseModulus) of
// ReverseSlots holds the only byte whose code point may be the one looked for (0: none).
// ReverseModulus is the smallest that gives the 32 code points slots of their own.
constexpr bool distinctSlots(std::size_t modulus)
{
    for (std::size_t i = 0; i < HighCodePoints.size(); ++i)
        for (std::size_t k = i + 1; k < HighCodePoints.size(); ++k)
            if (HighCodePoints[i] % modulus == HighCodePoints[k] % modulus)
                return false;
    return true;
}

constexpr std::size_t smallestModulus()
{
    std::size_t modulus = HighCodePoints.size();
    while (!distinctSlots(modulus))
        ++modulus;
    return modulus;
}

constexpr std::size_t ReverseModulus = smallestModulus();

constexpr std::array<unsigned char, ReverseModulus> makeReverseSlots()
{
    std::array<unsigned char, ReverseModulus> slots{};
    for (std::size_t i = 0; i < HighCodePoints.size(); ++i)
        slots[HighCodePoints[i] % ReverseModulus] = static_cast<unsigned char>(0x80 + i);
    return slots;
}

constexpr std::array<unsigned char, ReverseModulus> ReverseSlots = makeReverseSlots();

// The UTF-8 form of each byte (at most three bytes: every code point is below U+10000).
struct Utf8Form
{
    unsigned char size = 0;
    std::array<char, 3> bytes{};
};

constexpr std::array<Utf8Form, 256> makeUtf8Forms()
{
    std::array<Utf8Form, 256> forms{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char16_t cp = codePointOf(static_cast<unsigned char>(byte));
        Utf8Form& form = forms[byte];
        if (cp < 0x80) {
            form.size = 1;
            form.bytes[0] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            form.size = 2;
            form.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
            form.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            form.size = 3;
            form.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
            form.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            form.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return forms;
}

constexpr std::array<Utf8Form, 256> Utf8Forms = makeUtf8Forms();

// The character of the UTF-8 sequence whose lead byte of 0x80 or above is in[i], as one-byte text,
// moving i past it. The well-formed sequences: after the lead byte, the first continuation byte's
// range excludes the overlong forms (after 0xE0, 0xF0), the surrogates U+D800-U+DFFF (after 0xED)
// and what lies beyond U+10FFFF (after 0xF4); the later ones are 0x80-0xBF. A malformed sequence
// is one '?' for the bytes it has; the byte that broke it is left to start what follows.
inline char decodeSequence(const char* in, std::size_t size, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(in[i++]);
    int continuations;
    char32_t cp;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return '?'; // a stray continuation byte, or a lead byte no well-formed text holds
    }
    for (; continuations > 0; --continuations) {
        const auto next = i < size ? static_cast<unsigned char>(in[i]) : 0x00;
        if (next < low || next > high)
            return '?';
        cp = (cp << 6) | (next & 0x3F);
        ++i;
        low = 0x80;
        high = 0xBF;
    }
    if (cp >= 0xA0 && cp <= 0xFF)
        return static_cast<char>(cp); // most accented letters, without the table
    return UnicodeToCp1252(cp);
}

} // namespace

char16_t Cp1252ToUnicode(unsigned char byte)
{
    return codePointOf(byte);
}

char UnicodeToCp1252(char32_t codePoint)
{
    if (codePoint == 0)
        return static_cast<char>(0xFF); // the one-byte text never holds a zero byte
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    const unsigned char byte = ReverseSlots[codePoint % ReverseModulus];
    return byte != 0 && HighCodePoints[byte - 0x80] == codePoint ? static_cast<char>(byte) : '?';
}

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
    std::size_t total = 0;
    for (const char ch : text)
        total += Utf8Forms[static_cast<unsigned char>(ch)].size;

    // Two spare bytes let every form be copied as three bytes.
    std::string result(total + 2, '\0');
    char* out = result.data();
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            *out++ = ch;
        } else {
            const Utf8Form& form = Utf8Forms[c];
            std::memcpy(out, form.bytes.data(), form.bytes.size());
            out += form.size;
        }
    }
    result.resize(total);
    return result;
}

std::string Utf8ToLatin1(std::string_view text)
{
    // Every output byte takes at least one input byte, so the input's size bounds the result.
    const char* const in = text.data();
    const std::size_t size = text.size();
    std::string result(size, '\0');
    char* out = result.data();
    for (std::size_t i = 0; i < size;) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            // The one-byte text never holds a zero byte.
            *out++ = c == 0 ? static_cast<char>(0xFF) : static_cast<char>(c);
            ++i;
        } else {
            *out++ = decodeSequence(in, size, i);
        }
    }
    result.resize(std::size_t(out - result.data()));
    return result;
}
