// SPDX-License-Identifier: GPL-2.0-or-later
// FuzzQtApp: the libFuzzer start-up of the targets that drive Qt objects. Included by the one
// source file of such a target.
#pragma once

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Once per process: QObject, timers and queued calls need it.
    new QCoreApplication(*argc, *argv);
    return 0;
}
