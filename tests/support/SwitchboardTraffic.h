// SPDX-License-Identifier: GPL-2.0-or-later
// SwitchboardTraffic: the two ends of a test conversation and the bytes that pass on their
// switchboard: what the partner's side relays, and what the client sends for a text.
#pragma once

#include <QByteArray>

namespace switchboardtraffic {

inline const QByteArray Own = "me@tandril.test";
inline const QByteArray Partner = "you@tandril.test";

// The MIME head the client puts before each text it sends (118 bytes).
inline const QByteArray Header = "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=UTF-8\r\n"
                                 "X-MMS-IM-Format: FN=Arial; EF=; CO=000000; CS=0; PF=31\r\n"
                                 "\r\n";

// A payload from the partner as the switchboard relays it: "MSG <partner> You <length>".
inline QByteArray block(const QByteArray& payload)
{
    return "MSG " + Partner + " You " + QByteArray::number(payload.size()) + "\r\n" + payload;
}

// A plain text from the partner, its body in UTF-8.
inline QByteArray textMessage(const QByteArray& utf8Body)
{
    return block("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n" + utf8Body);
}

// What the client sends for a text: "MSG <id> N <length>", the head, the body in UTF-8.
inline QByteArray sentText(int id, const QByteArray& utf8Body)
{
    return "MSG " + QByteArray::number(id) + " N " +
           QByteArray::number(Header.size() + utf8Body.size()) + "\r\n" + Header + utf8Body;
}

} // namespace switchboardtraffic
