// SPDX-License-Identifier: GPL-2.0-or-later
// A memory field of a process's /proc status file (VmRSS, VmHWM, ...) in KiB, for the benchmarks'
// figures. Linux only.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace bench {

// The field (its name with the colon, "VmHWM:") of process pid, or of this process when pid is 0;
// -1 when the file or the field cannot be read.
inline long procStatusKiB(const char* field, qint64 pid = 0)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace bench
