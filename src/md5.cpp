// SPDX-License-Identifier: GPL-2.0-or-later
// md5: RFC 1321 MD5. Whole 64-byte blocks are compressed straight from the caller's bytes;
// only a partial block is copied into the context.
#include "md5.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// One 0x80 byte then zeros: the start of the trailer.
constexpr unsigned char padding[64] = {0x80};

// Little-endian 32-bit word at p.
inline std::uint32_t loadWord(const unsigned char* p)
{
    // On little-endian hosts the bytes are already in the order MD5 reads, so one memcpy gives the
    // word; memcpy also reads a block that starts at any address, not only an aligned one.
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    } else {
        // Elsewhere the word is built byte by byte, least significant first: bytes 01 02 03 04
        // give 0x04030201.
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
}

// The inverse of loadWord on every host: least significant byte first. It writes the bit count and
// the digest words.
inline void storeWord(unsigned char* p, std::uint32_t word)
{
    p[0] = static_cast<unsigned char>(word);
    p[1] = static_cast<unsigned char>(word >> 8);
    p[2] = static_cast<unsigned char>(word >> 16);
    p[3] = static_cast<unsigned char>(word >> 24);
}

// The four steps. Each adds the message word and constant first, as that sum does not depend on
// the word computed by the previous step, and keeps the dependent part of the auxiliary function
// short: F = d ^ (b & (c ^ d)), G = (b & d) + (c & ~d) (the two terms never share a bit),
// H = b ^ c ^ d, I = c ^ (b | ~d).
template <std::uint32_t K, int S>
inline void stepF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x)
{
    a += x + K;
    a += d ^ (b & (c ^ d));
    a = std::rotl(a, S) + b;
}

template <std::uint32_t K, int S>
inline void stepG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x)
{
    a += x + K;
    // c & ~d does not depend on b, the word the previous step just computed, so it is added before
    // b & d. As the terms share no bit, their sum equals their OR.
    a += c & ~d;
    a += b & d;
    a = std::rotl(a, S) + b;
}

template <std::uint32_t K, int S>
inline void stepH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x)
{
    a += x + K;
    a += b ^ c ^ d;
    a = std::rotl(a, S) + b;
}

template <std::uint32_t K, int S>
inline void stepI(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x)
{
    a += x + K;
    a += c ^ (b | ~d);
    a = std::rotl(a, S) + b;
}

// Compresses `count` consecutive 64-byte blocks into state.
void DigestTransform(std::uint32_t state[4], const unsigned char* block, std::size_t count)
{
    // The chaining values are kept in locals and written back only after the last block. With
    // count 0 the loop does not run and state is rewritten unchanged.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; count > 0; --count, block += 64) {
        // The block's sixteen little-endian words; each round reads them in its own order.
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = loadWord(block + 4 * i);
        // The values before this block, added back once its 64 steps are done.
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        // The written variable rotates a, d, c, b from step to step, so each step's result becomes
        // the next step's b.
        stepF<0xd76aa478, 7>(a, b, c, d, x[0]);
        stepF<0xe8c7b756, 12>(d, a, b, c, x[1]);
        stepF<0x242070db, 17>(c, d, a, b, x[2]);
        stepF<0xc1bdceee, 22>(b, c, d, a, x[3]);
        stepF<0xf57c0faf, 7>(a, b, c, d, x[4]);
        stepF<0x4787c62a, 12>(d, a, b, c, x[5]);
        stepF<0xa8304613, 17>(c, d, a, b, x[6]);
        stepF<0xfd469501, 22>(b, c, d, a, x[7]);
        stepF<0x698098d8, 7>(a, b, c, d, x[8]);
        stepF<0x8b44f7af, 12>(d, a, b, c, x[9]);
        stepF<0xffff5bb1, 17>(c, d, a, b, x[10]);
        stepF<0x895cd7be, 22>(b, c, d, a, x[11]);
        stepF<0x6b901122, 7>(a, b, c, d, x[12]);
        stepF<0xfd987193, 12>(d, a, b, c, x[13]);
        stepF<0xa679438e, 17>(c, d, a, b, x[14]);
        stepF<0x49b40821, 22>(b, c, d, a, x[15]);

        stepG<0xf61e2562, 5>(a, b, c, d, x[1]);
        stepG<0xc040b340, 9>(d, a, b, c, x[6]);
        stepG<0x265e5a51, 14>(c, d, a, b, x[11]);
        stepG<0xe9b6c7aa, 20>(b, c, d, a, x[0]);
        stepG<0xd62f105d, 5>(a, b, c, d, x[5]);
        stepG<0x02441453, 9>(d, a, b, c, x[10]);
        stepG<0xd8a1e681, 14>(c, d, a, b, x[15]);
        stepG<0xe7d3fbc8, 20>(b, c, d, a, x[4]);
        stepG<0x21e1cde6, 5>(a, b, c, d, x[9]);
        stepG<0xc33707d6, 9>(d, a, b, c, x[14]);
        stepG<0xf4d50d87, 14>(c, d, a, b, x[3]);
        stepG<0x455a14ed, 20>(b, c, d, a, x[8]);
        stepG<0xa9e3e905, 5>(a, b, c, d, x[13]);
        stepG<0xfcefa3f8, 9>(d, a, b, c, x[2]);
        stepG<0x676f02d9, 14>(c, d, a, b, x[7]);
        stepG<0x8d2a4c8a, 20>(b, c, d, a, x[12]);

        stepH<0xfffa3942, 4>(a, b, c, d, x[5]);
        stepH<0x8771f681, 11>(d, a, b, c, x[8]);
        stepH<0x6d9d6122, 16>(c, d, a, b, x[11]);
        stepH<0xfde5380c, 23>(b, c, d, a, x[14]);
        stepH<0xa4beea44, 4>(a, b, c, d, x[1]);
        stepH<0x4bdecfa9, 11>(d, a, b, c, x[4]);
        stepH<0xf6bb4b60, 16>(c, d, a, b, x[7]);
        stepH<0xbebfbc70, 23>(b, c, d, a, x[10]);
        stepH<0x289b7ec6, 4>(a, b, c, d, x[13]);
        stepH<0xeaa127fa, 11>(d, a, b, c, x[0]);
        stepH<0xd4ef3085, 16>(c, d, a, b, x[3]);
        stepH<0x04881d05, 23>(b, c, d, a, x[6]);
        stepH<0xd9d4d039, 4>(a, b, c, d, x[9]);
        stepH<0xe6db99e5, 11>(d, a, b, c, x[12]);
        stepH<0x1fa27cf8, 16>(c, d, a, b, x[15]);
        stepH<0xc4ac5665, 23>(b, c, d, a, x[2]);

        stepI<0xf4292244, 6>(a, b, c, d, x[0]);
        stepI<0x432aff97, 10>(d, a, b, c, x[7]);
        stepI<0xab9423a7, 15>(c, d, a, b, x[14]);
        stepI<0xfc93a039, 21>(b, c, d, a, x[5]);
        stepI<0x655b59c3, 6>(a, b, c, d, x[12]);
        stepI<0x8f0ccc92, 10>(d, a, b, c, x[3]);
        stepI<0xffeff47d, 15>(c, d, a, b, x[10]);
        stepI<0x85845dd1, 21>(b, c, d, a, x[1]);
        stepI<0x6fa87e4f, 6>(a, b, c, d, x[8]);
        stepI<0xfe2ce6e0, 10>(d, a, b, c, x[15]);
        stepI<0xa3014314, 15>(c, d, a, b, x[6]);
        stepI<0x4e0811a1, 21>(b, c, d, a, x[13]);
        stepI<0xf7537e82, 6>(a, b, c, d, x[4]);
        stepI<0xbd3af235, 10>(d, a, b, c, x[11]);
        stepI<0x2ad7d2bb, 15>(c, d, a, b, x[2]);
        stepI<0xeb86d391, 21>(b, c, d, a, x[9]);

        // Adds the block's result onto the chaining values, modulo 2^32.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

// The RFC's initial chaining values; the count starts at zero bits and the buffer at zeros.
void DigestInit(DigestContext& context)
{
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
    context.count[0] = 0;
    context.count[1] = 0;
    std::memset(context.buffer, 0, sizeof context.buffer);
}

void DigestUpdate(DigestContext& context, const unsigned char* input, std::uint32_t length)
{
    // A zero-length update changes nothing, and it returns before input is read or copied.
    if (length == 0)
        return;
    // Bytes already buffered: the bit count over 8, modulo 64. After 70 bytes, count[0] is 560,
    // 560 >> 3 is 70, and 70 & 63 is 6.
    const std::uint32_t index = (context.count[0] >> 3) & 63;
    // length << 3 loses length's top three bits, which the next lines carry into count[1]. For
    // length 2^29, bits wraps to 0 and length >> 29 adds 1 to count[1], that is 2^32 bits.
    const std::uint32_t bits = length << 3;
    context.count[0] += bits;
    if (context.count[0] < bits)
        ++context.count[1];
    context.count[1] += length >> 29;

    std::uint32_t offset = 0;
    const std::uint32_t part = 64 - index;
    // The input can complete the buffered block. With index 6 and length 200, 58 bytes fill the
    // buffer, two whole blocks (128 bytes) are compressed straight from input, and the last 14
    // bytes are buffered.
    if (length >= part) {
        // With an empty buffer, whole blocks go straight from input and offset stays 0.
        if (index != 0) {
            std::memcpy(context.buffer + index, input, part);
            DigestTransform(context.state, context.buffer, 1);
            offset = part;
        }
        const std::uint32_t blocks = (length - offset) / 64;
        DigestTransform(context.state, input + offset, blocks);
        offset += blocks * 64;
        std::memcpy(context.buffer, input + offset, length - offset);
    } else {
        // Too few bytes to complete a block: they are appended after the buffered ones.
        std::memcpy(context.buffer + index, input, length);
    }
}

void DigestFinal(DigestContext& context, unsigned char digest[16])
{
    // The length is captured before padding, because the padding's own updates advance the count.
    unsigned char bits[8];
    storeWord(bits, context.count[0]);
    storeWord(bits + 4, context.count[1]);

    const std::uint32_t index = (context.count[0] >> 3) & 63;
    // Pads the buffered bytes up to 56 modulo 64, leaving room for the eight length bytes. It pads
    // at least one byte, the 0x80: index 55 pads 1, index 56 pads 64.
    const std::uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    DigestUpdate(context, padding, padLength);
    // The length bytes complete the last block, so after this call the state holds the digest.
    DigestUpdate(context, bits, 8);

    // The digest is A, B, C, D in order, each written little-endian.
    for (int i = 0; i < 4; ++i)
        storeWord(digest + 4 * i, context.state[i]);
    // The context must go through DigestInit again before it can start another digest.
    std::memset(&context, 0, sizeof context);
}

std::string DigestHex(std::string_view text)
{
    static constexpr char digits[] = "0123456789abcdef";
    DigestContext context;
    DigestInit(context);
    // Lengths are 32-bit per call; longer texts go in slices of whole blocks.
    constexpr std::size_t slice = std::size_t(1) << 30;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    // Empty text skips the loop; DigestFinal then pads a message of zero bytes.
    while (left > 0) {
        // 2^30 is a multiple of 64, so every full slice is compressed whole. Its bit count, 2^33,
        // overflows the low word, and DigestUpdate carries it into the high word.
        const std::size_t n = left < slice ? left : slice;
        DigestUpdate(context, bytes, static_cast<std::uint32_t>(n));
        bytes += n;
        left -= n;
    }
    unsigned char digest[16];
    DigestFinal(context, digest);

    std::string result(32, '\0');
    // Each byte gives two lower-case digits, high nibble first: 0x3f gives "3f".
    for (int i = 0; i < 16; ++i) {
        result[2 * i] = digits[digest[i] >> 4];
        result[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    return result;
}
