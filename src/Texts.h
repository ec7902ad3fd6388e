// SPDX-License-Identifier: GPL-2.0-or-later
// Texts: the program's own French texts are written in UTF-8 source and kept, like all protocol
// text and what the user types, as one byte per character in Windows-1252. The widgets show and
// read that text through the one code page table of UUtils.
#pragma once

#include "UUtils.h"

#include <QString>

#include <string>
#include <string_view>

// A UTF-8 literal of the source as one-byte text.
inline std::string L1(std::string_view utf8)
{
    return Utf8ToLatin1(utf8);
}

// One-byte text as a widget shows it. Windows-1252 is ISO 8859-1 but for 0x80-0x9F, so Qt's fast
// Latin-1 conversion does the work and only those bytes go through the table.
inline QString QStringOf(std::string_view text)
{
    QString result = QString::fromLatin1(text.data(), qsizetype(text.size()));
    for (QChar& ch : result) {
        if (ch.unicode() >= 0x80 && ch.unicode() <= 0x9F)
            ch = QChar(Cp1252ToUnicode(static_cast<unsigned char>(ch.unicode())));
    }
    return result;
}

// What the user typed in a widget, as one-byte text: a character Windows-1252 cannot hold
// becomes one '?' (a surrogate pair too, and a lone surrogate), U+0000 becomes 0xFF.
inline std::string Latin1Of(const QString& text)
{
    const qsizetype size = text.size();
    std::string result(std::size_t(size), '\0');
    char* out = result.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if ((u != 0 && u < 0x80) || (u >= 0xA0 && u <= 0xFF)) {
            *out++ = static_cast<char>(u);
        } else if (QChar::isSurrogate(u)) {
            // A pair is one character.
            if (QChar::isHighSurrogate(u) && i + 1 < size && text[i + 1].isLowSurrogate())
                ++i;
            *out++ = '?';
        } else {
            *out++ = UnicodeToCp1252(u);
        }
    }
    result.resize(std::size_t(out - result.data()));
    return result;
}
