// SPDX-License-Identifier: GPL-2.0-or-later
// FuzzInput: takes a fuzzer's bytes apart into small numbers and byte strings, so one input can
// drive a sequence of calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class FuzzInput
{
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size)
    {
    }

    bool empty() const { return m_rest.empty(); }
    // One byte as a number (0 when none is left).
    unsigned byte()
    {
        if (m_rest.empty())
            return 0;
        const auto value = static_cast<unsigned char>(m_rest.front());
        m_rest.remove_prefix(1);
        return value;
    }
    // The next n bytes, or fewer at the end.
    std::string_view take(std::size_t n)
    {
        const std::string_view part = m_rest.substr(0, n);
        m_rest.remove_prefix(part.size());
        return part;
    }
    std::string_view rest() { return take(m_rest.size()); }

private:
    std::string_view m_rest;
};
