// SPDX-License-Identifier: GPL-2.0-or-later
// bench_text: cost of the one-byte text conversions that run on every display name and message.
// Converts 32 MiB of dense French chat text (a character beyond ASCII every three bytes or so: é,
// à, œ, €, «, », ’, –) between Windows-1252 and UTF-8, and between Windows-1252 and QString, in
// 1,000-byte messages; a plain copy of the same bytes and Qt's own Latin-1 conversions are the
// yardsticks.
#include "Texts.h"
#include "UUtils.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> makeMessages(std::size_t total, std::size_t each)
{
    // "cœur, 5 €, « l’été » – à demain " in Windows-1252.
    const std::string sentence = "c\x9Cur, 5 \x80, \xAB l\x92\xE9t\xE9 \xBB \x96 \xE0 demain ";
    std::vector<std::string> messages;
    for (std::size_t done = 0; done < total; done += each) {
        std::string message;
        while (message.size() < each)
            message += sentence;
        message.resize(each);
        messages.push_back(std::move(message));
    }
    return messages;
}

template <typename F> void measure(const char* name, std::size_t bytes, F&& run)
{
    const auto start = Clock::now();
    const std::size_t produced = run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-28s %8.1f ms %9.1f MB/s (output %zu bytes)\n", name, seconds * 1000,
                double(bytes) / seconds / 1e6, produced);
}

} // namespace

int main()
{
    constexpr std::size_t Total = 32u << 20;
    const std::vector<std::string> latin1 = makeMessages(Total, 1000);
    std::vector<std::string> utf8;
    utf8.reserve(latin1.size());
    for (const std::string& m : latin1)
        utf8.push_back(Latin1ToUtf8(m));
    std::vector<QString> shown;
    shown.reserve(latin1.size());
    for (const std::string& m : latin1)
        shown.push_back(QStringOf(m));
    std::size_t utf8Bytes = 0;
    for (const std::string& m : utf8)
        utf8Bytes += m.size();

    std::printf("%zu messages of 1,000 bytes (%zu bytes as UTF-8)\n", latin1.size(), utf8Bytes);
    measure("copy (yardstick)", Total, [&] {
        std::size_t n = 0;
        for (const std::string& m : latin1)
            n += std::string(m).size();
        return n;
    });
    measure("Latin1ToUtf8", Total, [&] {
        std::size_t n = 0;
        for (const std::string& m : latin1)
            n += Latin1ToUtf8(m).size();
        return n;
    });
    measure("Utf8ToLatin1", utf8Bytes, [&] {
        std::size_t n = 0;
        for (const std::string& m : utf8)
            n += Utf8ToLatin1(m).size();
        return n;
    });
    measure("QStringOf", Total, [&] {
        std::size_t n = 0;
        for (const std::string& m : latin1)
            n += std::size_t(QStringOf(m).size());
        return n;
    });
    measure("QString::fromLatin1 (Qt)", Total, [&] {
        std::size_t n = 0;
        for (const std::string& m : latin1)
            n += std::size_t(QString::fromLatin1(m.data(), qsizetype(m.size())).size());
        return n;
    });
    measure("Latin1Of", Total, [&] {
        std::size_t n = 0;
        for (const QString& m : shown)
            n += Latin1Of(m).size();
        return n;
    });
    measure("QString::toLatin1 (Qt)", Total, [&] {
        std::size_t n = 0;
        for (const QString& m : shown)
            n += std::size_t(m.toLatin1().size());
        return n;
    });
    return 0;
}
