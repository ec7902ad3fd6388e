// SPDX-License-Identifier: GPL-2.0-or-later
// md5: the MD5 message digest of RFC 1321 and its 32-digit lower-case text form.
// Standard C++ only; allocates nothing while digesting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct DigestContext
{
    std::uint32_t state[4];   // A, B, C, D
    std::uint32_t count[2];   // message length in bits modulo 2^64, low word first
    unsigned char buffer[64]; // bytes not yet compressed
};

void DigestInit(DigestContext& context);
void DigestUpdate(DigestContext& context, const unsigned char* input, std::uint32_t length);
// Writes the 16-byte digest, then zeroes the whole context.
void DigestFinal(DigestContext& context, unsigned char digest[16]);
// MD5 of the bytes of text as 32 lower-case hexadecimal digits.
std::string DigestHex(std::string_view text);
