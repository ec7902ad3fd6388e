// SPDX-License-Identifier: GPL-2.0-or-later
// USw: TSwForm, a chat window with one partner, showing the switchboard session it owns.
#pragma once

#include "platform/TAnchors.h"
#include "session/SwitchboardSession.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <chrono>
#include <string>

class QLabel;
class QTimer;
namespace Ui {
class TSwForm;
}

// One conversation window. The protocol lives in its SwitchboardSession; the window turns what
// the user does into calls on the session and shows what the session reports. The main window
// creates and destroys it and hears from it through its three signals.
class TSwForm : public QWidget
{
    Q_OBJECT
public:
    // stallLimit: how long what was sent may go unacknowledged before the conversation counts
    // as lost, saying that the last message may not have arrived.
    TSwForm(QWidget* owner, const std::string& ownAccount, const std::string& partner,
            std::chrono::milliseconds stallLimit = TClientSocket::DefaultStallLimit);
    ~TSwForm() override;

    // Connects to the switchboard at address ("host:port"); auth is the authentication string,
    // followed in answer mode by a space and the session id. Ignored while a connection is up.
    void StartSession(const std::string& address, const std::string& auth, bool callMode);
    // No switchboard has been assigned yet (or a new one is needed).
    bool WaitingForSwitchboard() const { return !m_session->SessionStarted(); }
    // A switchboard was asked for this window: it takes the next one handed out, unless the
    // server refuses, or neither it nor the switchboard answers within timeoutMs each ("Erreur";
    // Enter asks again).
    void SwitchboardRequested(int timeoutMs);
    bool AwaitingSwitchboard() const { return m_awaitingSwitchboard && WaitingForSwitchboard(); }
    // The server refused the switchboard with this code.
    void SwitchboardRefused(const std::string& code);
    // No switchboard could be asked for (signed out), or the request was lost with the session:
    // the text stays, nothing is waited for, and the next Enter asks again.
    void SwitchboardNotRequested();
    // A conversation that had been open and is lost waits for a new switchboard again.
    void ReopenIfLost() { m_session->ReopenIfLost(); }
    const std::string& Partner() const { return m_session->Partner(); }
    const SwitchboardSession& session() const { return *m_session; }
    SwitchboardSession& session() { return *m_session; }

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
    void setHistoryLines(int lines);
    void setShownLength(int characters) { m_shownLength = characters; }

    // The window is being closed: leaves the switchboard and reports OnClosed.
    void FormClose();

signals:
    void OnClosed(const std::string& partner);
    void OnNeedSwitchboard(const std::string& partner);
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

    // Received text is shown at most m_shownLength characters long; everything else whole.
    enum class Shown { Whole, Bounded };
    void AppendLine(const std::string& text, const QColor& colour, Shown shown = Shown::Whole);
    // Empties the input line, leaving nothing of the sent text in its undo history.
    void clearInput();
    void trimHistory();
    void wireEvents();
    void setPanel(int index, const QString& text);

    Ui::TSwForm* ui;
    SwitchboardSession* m_session;
    QTimer* Timer1;
    QTimer* m_switchboardTimer;
    bool m_awaitingSwitchboard = false;
    bool m_requestFailed = false; // the last request came to nothing: Enter asks again
    int m_switchboardTimeoutMs = 0;
    QLabel* StatusPanels[2] = {nullptr, nullptr};
    TAnchors m_anchors;
    bool m_hasLines = false; // the view holds at least one line, possibly an empty one
    int m_shownLength = DefaultShownLength;
    int m_historyLines = DefaultHistoryLines;
};
