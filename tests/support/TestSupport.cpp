// SPDX-License-Identifier: GPL-2.0-or-later
// TestSupport: answered message boxes.
#include "TestSupport.h"

#include "Texts.h"

#include <QTest>
#include <QTimer>

#include <utility>

BoxRecorder::BoxRecorder(Answer answering) : mode(answering)
{
    platform::SetMessageBoxHandler(
        [this](const platform::MessageBoxRequest& request, platform::BoxAnswered answered) {
            const std::size_t index = boxes.size();
            boxes.push_back(request);
            m_pending.push_back(answered ? std::move(answered) : [](platform::BoxResult) {});
            ++open;
            if (whileOpen)
                whileOpen(request);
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
    if (index >= m_pending.size() || !m_pending[index])
        return;
    const platform::BoxAnswered answered = std::exchange(m_pending[index], {});
    --open;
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

std::string latin1(const char* utf8)
{
    return L1(utf8);
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(ch.toUpper().unicode()), QString(ch),
                            Qt::NoModifier);
}
