// SPDX-License-Identifier: GPL-2.0-or-later
// TraceCapture: switches the client's "tandril.*" trace categories on (or leaves them as they are
// by default) and collects what they write while it lives; other messages go where they went
// before.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>

class TraceCapture
{
public:
    // With switchOn false the categories keep their defaults (warnings only), to show that
    // nothing is traced unless asked.
    explicit TraceCapture(bool switchOn = true)
    {
        s_lines = &m_lines;
        s_previous = qInstallMessageHandler(&TraceCapture::handle);
        QLoggingCategory::setFilterRules(switchOn ? QStringLiteral("tandril.*.debug=true")
                                                  : QString());
    }
    ~TraceCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_lines && QByteArray(context.category).startsWith("tandril."))
            *s_lines << text;
        else if (s_previous)
            s_previous(type, context, text);
    }

    QStringList m_lines;
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};
