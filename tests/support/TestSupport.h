// SPDX-License-Identifier: GPL-2.0-or-later
// TestSupport: fixtures shared by the window tests: answered message boxes, and the scripted TCP
// server.
#pragma once

#include "ScriptedServer.h"
#include "platform/Dialogs.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Replaces the message boxes while it lives: records each box and answers it.
class BoxRecorder
{
public:
    BoxRecorder();
    ~BoxRecorder();

    std::vector<platform::MessageBoxRequest> boxes;
    // Answers for Yes/No boxes, taken in order; Yes when none is left.
    std::deque<platform::BoxResult> answers;
    // Runs while a box is "open" (inside the nested loop), before it is answered.
    std::function<void(const platform::MessageBoxRequest&)> whileOpen;
    int open = 0; // boxes currently open

    // Texts of the boxes shown so far, as UTF-8 for readable comparisons.
    QStringList texts() const;
};

// Latin-1 bytes of a UTF-8 literal written in the test source.
std::string latin1(const char* utf8);
