// SPDX-License-Identifier: GPL-2.0-or-later
// MD5 throughput on 64 MiB of pseudo-random bytes: our digest against OpenSSL's, in one run.
// Compare the two bytes_per_second figures (Release build).
#include "md5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// 64 MiB, that is 64 << 20 = 67,108,864 bytes; both benchmarks turn their iteration count into
// bytes with this same figure.
constexpr std::size_t inputSize = std::size_t(64) << 20;

const std::vector<unsigned char>& input()
{
    // Filled once on the first call through a function-local static, so generating the input stays
    // out of every timed loop; the fixed seed 1321 gives the same bytes on every run, each the low
    // 8 bits of one mt19937 output.
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> data(inputSize);
        std::mt19937 random(1321);
        for (auto& b : data)
            b = static_cast<unsigned char>(random());
        return data;
    }();
    return bytes;
}

std::string_view inputText()
{
    // Views the static buffer as chars without copying it, so the view stays valid for the whole
    // run.
    return {reinterpret_cast<const char*>(input().data()), input().size()};
}

// Lowercase hex of OpenSSL's MD5 of data, high nibble first; e.g. byte 0xA7 becomes "a7", and 16
// digest bytes give 32 characters.
std::string openSslHex(const std::vector<unsigned char>& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0x0F]);
    }
    return hex;
}

void BM_Md5Tandril(benchmark::State& state)
{
    const std::string_view text = inputText();
    // Checked once before timing, as a string comparison (so letter case counts): a mismatch
    // reports an error instead of a throughput.
    if (DigestHex(text) != openSslHex(input())) {
        state.SkipWithError("digest differs from OpenSSL's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DigestHex(text));
    // bytes_per_second is iterations × 64 MiB divided by the measured time.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(inputSize));
}

void BM_Md5OpenSsl(benchmark::State& state)
{
    const std::vector<unsigned char>& data = input();
    const EVP_MD* md5 = EVP_md5();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), digest, &length, md5, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(inputSize));
}

} // namespace

// Each benchmark runs for at least 2 s and reports in milliseconds.
BENCHMARK(BM_Md5Tandril)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
