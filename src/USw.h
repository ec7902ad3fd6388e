// USw: TSwForm, a chat window with one partner and the switchboard connection it owns.
#pragma once

#include "Framing.h"
#include "platform/TAnchors.h"
#include "platform/TClientSocket.h"
#include "ui_TSwForm.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;

// One conversation window. Its switchboard session state lives in its fields; the main window
// creates and destroys it and hears from it through three callbacks.
class TSwForm : public QWidget, public Ui_TSwForm
{
    Q_OBJECT
public:
    using TextCallback = std::function<void(const std::string&)>;
    using WindowCallback = std::function<void(QWidget*)>;

    TSwForm(QWidget* owner, const std::string& ownAccount, const std::string& partner,
            TextCallback onClosed, TextCallback onNeedSwitchboard);
    ~TSwForm() override;

    // Components not in the layout data.
    TClientSocket* SwSock = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* StatusPanels[2] = {nullptr, nullptr};

    std::int32_t TransactionId = 1;
    std::string AuthString;
    std::string OwnAccount;
    std::string Partner;
    framing::LineBuffer ReceiveBuffer;
    TextCallback OnClosed;
    TextCallback OnNeedSwitchboard;
    WindowCallback OnNewMessage;
    bool CallMode = false;
    bool SessionStarted = false;
    bool SessionOpen = false;
    bool WasOpen = false;
    bool SendPending = false;

    // Session: address is "host:port"; auth is the authentication string, followed in answer
    // mode by a space and the session id. Ignored while a connection is up.
    void StartSession(const std::string& address, const std::string& auth, bool callMode);
    void SendCommand(const std::string& command, const std::string& arguments, bool appendLineEnd);
    void ProcessLine(const std::string& line);

    // Message payloads.
    void SendTypedText();
    void ProcessMessage(const std::string& block);
    void AppendLine(const std::string& text, const QColor& colour);

    // Switchboard socket.
    void SwSockConnect(TClientSocket* socket);
    void SwSockRead(TClientSocket* socket);
    void SwSockDisconnect(TClientSocket* socket);
    void SwSockError(TClientSocket* socket, int& ErrorCode);

    // Input line and typing-notice timer. Key is the typed character; 0 swallows it.
    void Edit1KeyPress(char& Key);
    void Timer1Timer();

    // The window.
    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wireEvents();
    // Ends the connection after a framing violation; the window shows it as closed.
    void dropConnection();
    void setPanel(int index, const QString& text);

    TAnchors m_anchors;
    bool m_hasLines = false; // the view holds at least one line, possibly an empty one
};
