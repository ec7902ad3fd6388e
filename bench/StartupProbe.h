// SPDX-License-Identifier: GPL-2.0-or-later
// What bench_startup's child processes measure of themselves: the moment a window's first frame
// is on the screen, the time since the parent started the process, the CPU time used and the peak
// resident memory.
#pragma once

#include "ProcStatus.h"

#include <QEvent>
#include <QObject>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <functional>

namespace startup {

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of the machine, so a child can
// subtract the time its parent passed it when starting it.
inline long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// User and system CPU time of the whole process (all its threads) so far, in milliseconds.
inline double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Calls done once window's first frame is on the screen: its first paint event comes within the
// repaint that paints the whole window and flushes it, and the call posted then runs after that
// repaint. Installed after the window's own filters, this one runs before them, so a call that
// they post at the same paint comes after done.
inline void onFirstFrame(QObject* window, std::function<void()> done)
{
    class Watch : public QObject
    {
    public:
        Watch(QObject* parent, std::function<void()> done)
            : QObject(parent), m_done(std::move(done))
        {
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                QTimer::singleShot(0, this, m_done);
            }
            return false;
        }

    private:
        std::function<void()> m_done;
    };
    window->installEventFilter(new Watch(window, std::move(done)));
}

// The line a frame child prints: milliseconds since its start, CPU milliseconds, peak KiB.
inline void printFrame(long long startNs)
{
    std::printf("frame %.3f %.3f %ld\n", double(monotonicNs() - startNs) / 1e6, cpuMs(),
                bench::procStatusKiB("VmHWM:"));
    std::fflush(stdout);
}

} // namespace startup
