// UNotification: TForm1, the main window (login panel, contact list, status selector, menus)
// and the notification session it owns (framing, sign-in, contact list, presence).
#pragma once

#include "Framing.h"
#include "platform/Dialogs.h"
#include "platform/HttpsGet.h"
#include "platform/TAnchors.h"
#include "platform/TClientSocket.h"
#include "platform/TImageList.h"
#include "ui_TForm1.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QMenu;
class QPainter;
class TSwForm;

// The main window. It holds all session state in fields; handlers keep the fixed names of the
// window's components and events. One notification session at a time.
class TForm1 : public QWidget, public Ui_TForm1
{
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Non-visual components.
    TImageList ImageList1; // the 13 shared images of the list, the selector and the menus
    TClientSocket* ClientSocket1 = nullptr;
    TClientSocket* ClientSocket2 = nullptr;
    QMenu* UserPopup = nullptr;
    QMenu* ManualPopUp = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;

    // Waits on top of each other (message boxes, the login) that the session lets its input
    // open; at this many it reads nothing more until one of them ends.
    static constexpr int MaxNestedLoops = 16;

    // Session state.
    // Partner e-mail -> chat window; the windows are this window's children.
    using ChatWindowList = std::vector<std::pair<std::string, QPointer<TSwForm>>>;
    ChatWindowList ChatWindows;
    std::string OwnAccount;
    std::string OwnDisplayName;
    std::int32_t TransactionId = 1;
    bool UseFirstSocket = true;
    framing::LineBuffer ReceiveBuffer;
    std::int32_t PendingLists = 0;
    std::function<void(const std::string&)> ExtraAction;

    // Login panel and window
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void FormClose();

    // Notification sockets
    void SendCommand(const std::string& command, const std::string& arguments, bool appendLineEnd);
    void ClientSocket1Connect(TClientSocket* socket);
    void ClientSocket1Read(TClientSocket* socket);
    void ClientSocket1Error(TClientSocket* socket, int& ErrorCode);
    void ClientSocket2Disconnect(TClientSocket* socket);
    void ReportSessionError(const std::string& message);
    void ProcessLine(const std::string& line);

    // Passport
    static std::string NexusUrl;  // the nexus; the build's unless a test points elsewhere
    static std::string LoginUrl;  // the login service, found through the nexus once per process
    static int PassportTimeoutMs; // longest wait for one answer of the login service
    std::string GetPassportTicket(const std::string& challenge);
    platform::HttpsResult PassportRequest(const std::string& url, const std::string& challenge);

    // Contact list
    // Order of two rows by (caption, image index): -1 first goes first, +1 second goes first,
    // 0 for the same key.
    static int ListView1Compare(std::string_view caption1, int image1, std::string_view caption2,
                                int image2);
    static void ListView1CustomDrawItem(const TListItem& Item, QColor& FontColor);
    void ApplicationShowHint(std::string& HintStr, bool& CanShow, int& ReshowTimeout);
    void AddContactItem(const std::string& email, const std::string& name, std::int32_t bits);
    void SetContactPresence(const std::string& email, const std::string& name,
                            const std::string& code);
    void AskReverseAdd(const std::string& email, const std::string& name);
    void AddContact(const std::string& text);
    void ChangeDisplayName(const std::string& text);
    void ListView1DblClick();
    void UserPopupPopup();
    void miDeleteClick();
    void miBlockClick();
    void miUnblockClick();

    // Status selector
    void StatusComboChange(int index);
    void StatusComboDrawItem(QPainter* Canvas, int Index, const QRect& Rect);

    // Action menu and input panel
    void miAddUserClick();
    void miChangeNameClick();
    // Key is the typed character (27 Escape, 13 Enter); 0 swallows it.
    void ExtraEditKeyPress(char& Key);
    void miToggleCheckBox(QAction* Sender);
    void miAboutClick();

    // Chat windows
    void ChatWindowClosed(const std::string& email);
    void RequestSwitchboard(const std::string& email);
    void NewMessageAlert(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Branches of ProcessLine, one per prefix.
    void ProcessVER(const std::string& line);
    void ProcessCVR(const std::string& line);
    void ProcessXFR(const std::string& line);
    void ProcessUSR(const std::string& line);
    void Process911(const std::string& line);
    void ProcessOUT(const std::string& line);
    void ProcessSYN(const std::string& line);
    void ProcessLST(const std::string& line);
    void ProcessCHL(const std::string& line);
    void ProcessILN(const std::string& line);
    void ProcessFLN(const std::string& line);
    void ProcessNLN(const std::string& line);
    void ProcessRNG(const std::string& line);
    void ProcessCHG(const std::string& line);
    void ProcessADD(const std::string& line);
    void ProcessREM(const std::string& line);
    void ProcessNOT(const std::string& line);
    void ProcessInb(const std::string& line);
    void ProcessFro(const std::string& line);

    // Switchboard hand-out (an "XFR" reply naming "SB").
    void HandOutSwitchboard(const std::string& line);
    // Makes the contact-list hint handler the application's (from the first sign-in on).
    void InstallHintHandler();
    // Brings the window's state up to date before a nested event loop starts.
    void BeforeNestedLoop();
    void wireContactEvents();
    void wireActionEvents();
    // The chat window for a partner (letter case ignored), or ChatWindows.end().
    ChatWindowList::iterator findChatWindow(std::string_view email);
    // A new chat window for a partner, appended to ChatWindows, its signals connected.
    TSwForm* createChatWindow(const std::string& email);
    // Takes a chat window's entry out and stops hearing from it; the caller then frees it.
    TSwForm* releaseChatWindow(ChatWindowList::iterator entry);

    TClientSocket* activeSocket() const { return UseFirstSocket ? ClientSocket1 : ClientSocket2; }
    // Ends the connection after a framing violation and reports the lost session.
    void dropConnection(TClientSocket* socket);
    // Shows a box after bringing the window's own state up to date.
    platform::BoxResult showBox(const platform::MessageBoxRequest& request);
    // A nested wait has ended: input held back while too many were open is read again.
    void nestedLoopEnded();
    void wireEvents();

    TAnchors m_anchors;
    bool m_closed = false;
    std::uint32_t m_signIns = 0; // sign-ins started, so a login wait knows when it is stale
    int m_nestedLoops = 0;       // boxes and login waits now open, one inside the other
    bool m_readHeld = false;     // a read was left undone because m_nestedLoops was at the limit
};
