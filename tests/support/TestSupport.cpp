// SPDX-License-Identifier: GPL-2.0-or-later
// TestSupport: answered message boxes.
#include "TestSupport.h"

#include "Texts.h"

#include <QTest>
#include <QTimer>

#include <utility>

BoxRecorder::BoxRecorder(Answer answering) : mode(answering)
{
    // The box and its callback get the same index in boxes and m_pending; a missing callback
    // becomes a no-op so that only answered boxes hold an empty one.
    platform::SetMessageBoxHandler(
        [this](const platform::MessageBoxRequest& request, platform::BoxAnswered answered) {
            const std::size_t index = boxes.size();
            boxes.push_back(request);
            m_pending.push_back(answered ? std::move(answered) : [](platform::BoxResult) {});
            ++open;
            // whileOpen runs before any answer, with the box already counted in open.
            if (whileOpen)
                whileOpen(request);
            // Held boxes wait for answer() or answerAll(); a Later answer is tied to m_context and
            // is dropped if the recorder is gone first.
            if (this->mode == Answer::AtOnce)
                answer(index);
            else if (this->mode == Answer::Later)
                QTimer::singleShot(0, &m_context, [this, index] { answer(index); });
        });
}

BoxRecorder::~BoxRecorder()
{
    platform::SetMessageBoxHandler({});
}

void BoxRecorder::answer(std::size_t index, std::optional<platform::BoxResult> result)
{
    // Unknown or already answered boxes are ignored, so answering twice does nothing.
    if (index >= m_pending.size() || !m_pending[index])
        return;
    // The box is marked answered before its callback runs, so a box that callback opens sees
    // consistent state.
    const platform::BoxAnswered answered = std::exchange(m_pending[index], {});
    --open;
    // An OK-only box is always answered Ok and takes nothing from answers.
    if (boxes[index].buttons == platform::BoxButtons::Ok) {
        result = platform::BoxResult::Ok;
    } else if (!result) {
        result = answers.empty() ? platform::BoxResult::Yes : answers.front();
        if (!answers.empty())
            answers.pop_front();
    }
    answered(*result);
}

void BoxRecorder::answerAll()
{
    // The size is read on every pass, because answers can open new boxes that grow m_pending.
    for (std::size_t index = 0; index < m_pending.size(); ++index)
        answer(index);
}

QStringList BoxRecorder::texts() const
{
    QStringList list;
    for (const auto& box : boxes)
        list << QStringOf(box.text);
    return list;
}

QPalette darkPalette()
{
    const QColor text(0xfc, 0xfc, 0xfc);
    const QColor window(0x2a, 0x2e, 0x32);
    const QColor button(0x31, 0x36, 0x3b);
    // Starts from the button and window colours, then overrides the text, base and highlight
    // roles.
    QPalette p(button, window);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                            QPalette::BrightText, QPalette::HighlightedText, QPalette::ToolTipText})
        p.setColor(role, text);
    p.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    p.setColor(QPalette::Link, QColor(0x1d, 0x99, 0xf3));
    p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1));
    const QColor faded(0x6e, 0x71, 0x75);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, faded);
    return p;
}

std::string latin1(const char* utf8)
{
    return L1(utf8);
}

void typeText(QWidget* widget, const QString& text)
{
    // The key code is the character's uppercase code point, while the event text carries the
    // character itself.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
}
