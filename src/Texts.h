// SPDX-License-Identifier: GPL-2.0-or-later
// Texts: the program's own French texts are written in UTF-8 source and kept, like all protocol
// text and what the user types, as one byte per character (ISO 8859-1).
#pragma once

#include "UUtils.h"

#include <QString>

#include <string>
#include <string_view>

// A UTF-8 literal of the source as a Latin-1 byte string.
inline std::string L1(std::string_view utf8)
{
    return Utf8ToLatin1(utf8);
}

// What the user typed in a widget, as Latin-1 bytes (characters beyond Latin-1 become '?').
inline std::string Latin1Of(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}
