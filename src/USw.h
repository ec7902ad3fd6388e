// SPDX-License-Identifier: GPL-2.0-or-later
// USw: TSwForm, a chat window with one partner, showing one conversation.
#pragma once

#include "platform/TAnchors.h"
#include "session/Conversations.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTextFormat>
#include <QWidget>

#include <string>

class QLabel;
class QTimer;
namespace Ui {
class TSwForm;
}

// One conversation window. The protocol and the switchboard asked for live in its Conversation;
// the window turns what the user does into calls on it and shows what it reports. The main
// window creates and destroys it and hears from it through its two signals.
class TSwForm : public QWidget
{
    Q_OBJECT
public:
    // conversation must outlive the window, or go only once the window is closed.
    TSwForm(QWidget* owner, Conversation& conversation);
    ~TSwForm() override;

    const std::string& Partner() const { return m_conversation.Partner(); }
    Conversation& conversation() { return m_conversation; }
    const SwitchboardSession& session() const { return m_conversation.session(); }
    SwitchboardSession& session() { return m_conversation.session(); }

    // The view keeps at most this many lines: past it, the oldest tenth leaves from the top.
    static constexpr int DefaultHistoryLines = 3000;
    // A received message longer than this (characters) is shown cut, ending with CutMark. One
    // message carries at most 1,664 bytes, so only a hostile peer's is ever cut; the user's own
    // lines are always shown whole.
    static constexpr int DefaultShownLength = 4000;
    // Most characters the input line holds (several messages' worth: a long line goes out in
    // parts). A paste is cut there, keeping its start, and the window says so.
    static constexpr int MaxInputLength = 8000;
    static inline const QString CutMark = QStringLiteral(" [...]");
    // The texts each status panel makes room for: the connection states, and what the second
    // panel says of sending and typing (longer notices there take the room the window has).
    static QStringList FirstPanelTexts()
    {
        return {QStringLiteral("Ouvert"), QStringLiteral("Fermé"), QStringLiteral("Erreur")};
    }
    static QStringList SecondPanelTexts()
    {
        return {QStringLiteral("Connexion en cours..."), QStringLiteral("User is typing..."),
                QStringLiteral("Erreur pendant l'envoi du message")};
    }
    void setHistoryLines(int lines);
    void setShownLength(int characters) { m_shownLength = characters; }

    // The window is being closed: leaves the switchboard and reports OnClosed.
    void FormClose();

signals:
    void OnClosed(const std::string& partner);
    void OnNewMessage(QWidget* window); // a text message arrived in this window

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Input line and typing-notice timer. Key is the typed character; 0 swallows it.
    void Edit1KeyPress(char& Key);
    // The input line's text changed; keeps it within MaxInputLength.
    void Edit1Change(const QString& text);
    void Timer1Timer();

    // What the session reports.
    void SessionOpened();
    void TextReceived(const std::string& latin1Text);
    void TypingNotice();

    // Received text is shown at most m_shownLength characters long; everything else whole. The
    // line's colour is the program's (for a light background); it is shown in the readable
    // colour of it on the view's background.
    enum class Shown { Whole, Bounded };
    void AppendLine(const std::string& text, const QColor& colour, Shown shown = Shown::Whole);
    QColor viewBackground() const;
    // Shows every line in its colour for the view's background, after a palette change.
    void recolourLines();
    // The program's colour of a line, in its character formats.
    static constexpr int LineColourProperty = QTextFormat::UserProperty;
    // Empties the input line, leaving nothing of the sent text in its undo history.
    void clearInput();
    void trimHistory();
    void wireEvents();
    void setPanel(int index, const QString& text);

    Ui::TSwForm* ui;
    Conversation& m_conversation;
    QTimer* Timer1;
    QLabel* StatusPanels[2] = {nullptr, nullptr};
    TAnchors m_anchors;
    bool m_hasLines = false; // the view holds at least one line, possibly an empty one
    QColor m_linesBackground; // the background the lines' colours were last chosen for
    int m_shownLength = DefaultShownLength;
    int m_historyLines = DefaultHistoryLines;
};
