// SPDX-License-Identifier: GPL-2.0-or-later
// TestSupport: fixtures shared by the window tests: answered message boxes, and the scripted TCP
// server.
#pragma once

#include "ScriptedServer.h"
#include "platform/Dialogs.h"

#include <QObject>
#include <QPalette>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Replaces the message boxes while it lives: records each box and answers it, as the box opens,
// at the next turn of the event loop like a user, or when the test says.
class QWidget;

class BoxRecorder
{
public:
    enum class Answer { AtOnce, Later, Held };
    explicit BoxRecorder(Answer mode = Answer::AtOnce);
    ~BoxRecorder();

    std::vector<platform::MessageBoxRequest> boxes;
    // Answers for Yes/No boxes, taken in the order the boxes are answered; Yes when none is left.
    std::deque<platform::BoxResult> answers;
    // Runs as a box opens, before it is answered.
    std::function<void(const platform::MessageBoxRequest&)> whileOpen;
    // How the boxes opened from now on are answered.
    Answer mode;
    int open = 0; // boxes shown and not answered yet

    // Answers the box boxes[index] if it is still open: with result, or for a Yes/No box
    // without one, the next of answers.
    void answer(std::size_t index, std::optional<platform::BoxResult> result = {});
    // Answers every box still open, oldest first (also those its answers open).
    void answerAll();

    // Texts of the boxes shown so far, as UTF-8 for readable comparisons.
    QStringList texts() const;

private:
    std::vector<platform::BoxAnswered> m_pending; // by box; empty once answered
    QObject m_context;                            // later answers go with the recorder
};

// A dark colour scheme with the colours of KDE's Breeze Dark (view background #1b1e20), as a
// desktop gives it to the program through its platform theme.
QPalette darkPalette();

// Latin-1 bytes of a UTF-8 literal written in the test source.
std::string latin1(const char* utf8);

// Types text into a widget key by key, as the user does. QTest::keyClicks takes ASCII only; a
// key event with its text types any letter.
void typeText(QWidget* widget, const QString& text);
