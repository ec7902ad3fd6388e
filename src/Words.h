// SPDX-License-Identifier: GPL-2.0-or-later
// Words: a command line split into its space-separated words, read by index. Standard C++ only;
// shared by the client and the stand-in service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace framing {

// A command line split once at single spaces (empty words kept), then read by index: a line of
// the longest length with a word at every other byte costs one walk, not one walk per word.
class Words
{
public:
    Words() = default;
    explicit Words(std::string line);
    // Splits another line, keeping the storage already held (a reader reuses one Words).
    void assign(std::string_view line);

    const std::string& line() const { return m_line; }
    // Number of words (an empty line has one, empty).
    std::size_t size() const { return m_starts.size(); }
    // Word n, counted from 1 (the command); empty past the last word.
    std::string_view view(std::size_t n) const;
    std::string word(std::size_t n) const { return std::string(view(n)); }
    // Everything after the n-th space (n >= 1), or empty.
    std::string_view after(std::size_t n) const;
    // Word n as the client's GetWord reads it: n <= 1 gives word 1, and bytes <= 0x20 (a CR left
    // by a bare LF, tabs) are trimmed from both ends.
    std::string_view trimmed(int n) const;

private:
    void split();

    std::string m_line;
    // Offset of each word; a word ends at the next space. Lines are far shorter than 4 GiB.
    std::vector<std::uint32_t> m_starts;
};

} // namespace framing
