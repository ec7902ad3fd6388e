// SPDX-License-Identifier: GPL-2.0-or-later
// TestSupport: answered message boxes.
#include "TestSupport.h"

#include "Texts.h"

#include <QTest>

BoxRecorder::BoxRecorder()
{
    platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
        boxes.push_back(request);
        ++open;
        if (whileOpen)
            whileOpen(request);
        --open;
        if (request.buttons == platform::BoxButtons::Ok)
            return platform::BoxResult::Ok;
        if (answers.empty())
            return platform::BoxResult::Yes;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

BoxRecorder::~BoxRecorder()
{
    platform::SetMessageBoxHandler({});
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
