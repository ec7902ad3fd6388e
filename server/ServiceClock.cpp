// SPDX-License-Identifier: GPL-2.0-or-later
// ServiceClock: wall clock and random text of the stand-in service.
#include "ServiceClock.h"

#include <QDateTime>
#include <QRandomGenerator>

long long unixNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::string randomText(std::size_t n, std::string_view alphabet)
{
    std::string text(n, ' ');
    auto* random = QRandomGenerator::system();
    for (char& c : text)
        c = alphabet[random->bounded(quint32(alphabet.size()))];
    return text;
}
