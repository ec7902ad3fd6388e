// SPDX-License-Identifier: GPL-2.0-or-later
// Words: splitting a command line once and reading its words by index.
#include "Words.h"

#include <algorithm>

namespace framing {

Words::Words(std::string line) : m_line(std::move(line))
{
    split();
}

void Words::assign(std::string_view line)
{
    m_line.assign(line);
    split();
}

void Words::split()
{
    const char* const begin = m_line.data();
    const std::size_t size = m_line.size();
    const std::size_t spaces = std::size_t(std::count(begin, begin + size, ' '));
    // Every byte writes the offset after it and moves on only past a space: one walk with no
    // branch to mispredict, however the spaces fall. The spare slot takes the write after the
    // last space.
    m_starts.resize(spaces + 2);
    std::uint32_t* const starts = m_starts.data();
    starts[0] = 0;
    std::size_t n = 1;
    for (std::size_t i = 0; i < size; ++i) {
        starts[n] = std::uint32_t(i + 1);
        n += begin[i] == ' ';
    }
    m_starts.resize(spaces + 1);
}

std::string_view Words::view(std::size_t n) const
{
    if (n == 0 || n > m_starts.size())
        return {};
    const std::size_t start = m_starts[n - 1];
    const std::size_t end = n < m_starts.size() ? m_starts[n] - 1 : m_line.size();
    return std::string_view(m_line).substr(start, end - start);
}

std::string_view Words::after(std::size_t n) const
{
    if (n == 0 || n >= m_starts.size())
        return {};
    return std::string_view(m_line).substr(m_starts[n]);
}

std::string_view Words::trimmed(int n) const
{
    std::string_view word = view(n <= 1 ? 1 : std::size_t(n));
    while (!word.empty() && static_cast<unsigned char>(word.front()) <= 0x20)
        word.remove_prefix(1);
    while (!word.empty() && static_cast<unsigned char>(word.back()) <= 0x20)
        word.remove_suffix(1);
    return word;
}

} // namespace framing
