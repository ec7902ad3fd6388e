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

    void SendCommand(const std::string& command, const std::string& arguments, bool appendLineEnd);
    void SwSockRead(TClientSocket* socket);
    void ProcessLine(const std::string& line);
    void ProcessMessage(const std::string& block);
    void AppendLine(const std::string& text, const QColor& colour);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Ends the connection after a framing violation; the window shows it as closed.
    void dropConnection();

    TAnchors m_anchors;
};
