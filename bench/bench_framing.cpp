// SPDX-License-Identifier: GPL-2.0-or-later
// bench_framing: cost of the line framing under every protocol reader. Feeds 4 MiB and 64 MiB of
// protocol lines in random chunk sizes through the framing buffer (LineBuffer: append, then take
// every complete line as a string) and compares with a plain memchr scan; on 64 MiB also through
// the command reader the client sessions and the stand-in read with (LineReader: each line split
// into Words and shown to a payload hook).
#include "Framing.h"
#include "LineReader.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string makeInput(std::size_t bytes)
{
    std::mt19937 rng(42);
    const char* templates[] = {"NLN NLN contact%u@tandril.test Contact%%20%u 268435492\r\n",
                               "FLN contact%u@tandril.test\r\n",
                               "LST contact%u@tandril.test Contact%%20%u 11 0\r\n",
                               "ILN 9 AWY contact%u@tandril.test Someone%%20%u 268435456\r\n"};
    std::string input;
    input.reserve(bytes + 128);
    char line[160];
    while (input.size() < bytes) {
        const unsigned n = rng();
        std::snprintf(line, sizeof line, templates[n % 4], n % 100000, n % 977);
        input += line;
    }
    return input;
}

std::vector<std::size_t> makeChunks(std::size_t total)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> size(1, 64 * 1024);
    std::vector<std::size_t> chunks;
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = std::min(size(rng), total - done);
        chunks.push_back(n);
        done += n;
    }
    return chunks;
}

template <typename F> double bestOf(int runs, F f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        best = std::min(best, d.count());
    }
    return best;
}

volatile std::size_t g_sink;

double frame(const std::string& input, const std::vector<std::size_t>& chunks)
{
    return bestOf(5, [&] {
        framing::LineBuffer buffer;
        std::string line;
        std::size_t lines = 0, offset = 0;
        for (std::size_t n : chunks) {
            buffer.append(std::string_view(input).substr(offset, n));
            offset += n;
            while (buffer.takeLine(line) == framing::LineBuffer::Status::Complete)
                lines += line.size() > 0;
        }
        g_sink = lines;
    });
}

double readCommands(const std::string& input, const std::vector<std::size_t>& chunks)
{
    return bestOf(5, [&] {
        framing::LineReader reader([](const framing::Words& words) {
            if (words.view(1) != "MSG")
                return framing::Payload::none();
            const auto length = framing::parseLength(words.view(4));
            return length ? framing::Payload::bytes(*length) : framing::Payload::bad();
        });
        framing::LineReader::Frame frame;
        std::size_t words = 0, offset = 0;
        for (std::size_t n : chunks) {
            reader.append(std::string_view(input).substr(offset, n));
            offset += n;
            while (reader.next(frame) == framing::LineReader::Status::Command)
                words += frame.words.size();
        }
        g_sink = words;
    });
}

// Frames each 4 MiB slice of the input as a stream of its own and gives the mean time of one.
// The slices together are the same bytes as the 64 MiB stream, so both runs meet the same cache
// misses and the ratio shows only how the framing scales with the length of one stream.
double frameSlices(const std::string& input, std::size_t slice)
{
    const std::size_t count = input.size() / slice;
    std::vector<std::string_view> parts;
    std::vector<std::vector<std::size_t>> chunks;
    for (std::size_t i = 0; i < count; ++i) {
        parts.push_back(std::string_view(input).substr(i * slice, slice));
        chunks.push_back(makeChunks(slice));
    }
    const double all = bestOf(5, [&] {
        std::size_t lines = 0;
        std::string line;
        for (std::size_t i = 0; i < count; ++i) {
            framing::LineBuffer buffer;
            std::size_t offset = 0;
            for (std::size_t n : chunks[i]) {
                buffer.append(parts[i].substr(offset, n));
                offset += n;
                while (buffer.takeLine(line) == framing::LineBuffer::Status::Complete)
                    lines += line.size() > 0;
            }
        }
        g_sink = lines;
    });
    return all / double(count);
}

double scan(const std::string& input, const std::vector<std::size_t>& chunks)
{
    return bestOf(5, [&] {
        std::size_t lines = 0, offset = 0;
        for (std::size_t n : chunks) {
            const char* p = input.data() + offset;
            const char* end = p + n;
            while (const void* lf = std::memchr(p, '\n', std::size_t(end - p))) {
                ++lines;
                p = static_cast<const char*>(lf) + 1;
            }
            offset += n;
        }
        g_sink = lines;
    });
}

} // namespace

int main()
{
    const std::string big = makeInput(64u << 20);
    const std::string small = big.substr(0, 4u << 20);
    const auto bigChunks = makeChunks(big.size());
    const auto smallChunks = makeChunks(small.size());

    const double t4hot = frame(small, smallChunks);
    const double t4 = frameSlices(big, 4u << 20);
    const double t64 = frame(big, bigChunks);
    const double c64 = readCommands(big, bigChunks);
    const double s4 = scan(small, smallChunks);
    const double s64 = scan(big, bigChunks);
    std::printf("framing 4 MiB:   %8.2f ms (%7.1f MiB/s) hot in cache, %.2f ms cold\n", t4hot * 1e3,
                4 / t4hot, t4 * 1e3);
    std::printf("framing 64 MiB:  %8.2f ms (%7.1f MiB/s)\n", t64 * 1e3, 64 / t64);
    std::printf("memchr  64 MiB:  %8.2f ms (%7.1f MiB/s)\n", s64 * 1e3, 64 / s64);
    std::printf("memchr  4 MiB:   %8.2f ms (%7.1f MiB/s)\n", s4 * 1e3, 4 / s4);
    std::printf(
        "64 MiB / 4 MiB time ratio: %.2f (linear = 16; 4 MiB streams over the same bytes)\n",
        t64 / t4);
    std::printf("  (hot 4 MiB in cache: %.2f; the plain scan's own hot ratio: %.2f)\n", t64 / t4hot,
                s64 / s4);
    std::printf("framing / memchr scan:     %.2fx\n", t64 / s64);
    std::printf("commands 64 MiB: %8.2f ms (%7.1f MiB/s), %.2fx the line framing alone\n",
                c64 * 1e3, 64 / c64, c64 / t64);
    return 0;
}
