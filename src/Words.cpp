// SPDX-License-Identifier: GPL-2.0-or-later
// Words: splitting a command line once and reading its words by index.
#include "Words.h"

#include <algorithm>

namespace framing {

Words::Words(std::string line) : m_line(std::move(line))
{
    m_starts.reserve(std::size_t(std::count(m_line.begin(), m_line.end(), ' ')) + 1);
    m_starts.push_back(0);
    for (std::size_t i = 0; i < m_line.size(); ++i)
        if (m_line[i] == ' ')
            m_starts.push_back(std::uint32_t(i + 1));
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
