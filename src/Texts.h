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

// One-byte text as a widget shows it.
inline QString QStringOf(std::string_view text)
{
    QString result(qsizetype(text.size()), Qt::Uninitialized);
    QChar* out = result.data();
    for (const char ch : text)
        *out++ = QChar(Cp1252ToUnicode(static_cast<unsigned char>(ch)));
    return result;
}

// What the user typed in a widget, as one-byte text: a character Windows-1252 cannot hold
// becomes one '?' (a surrogate pair too, and a lone surrogate), U+0000 becomes 0xFF.
inline std::string Latin1Of(const QString& text)
{
    std::string result;
    result.reserve(std::size_t(text.size()));
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = text[i];
        if (ch.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate())
            ++i;
        result.push_back(ch.isSurrogate() ? '?' : UnicodeToCp1252(ch.unicode()));
    }
    return result;
}
