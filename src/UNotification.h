// SPDX-License-Identifier: GPL-2.0-or-later
// UNotification: TForm1, the main window (login panel, contact list, status selector, menus). It
// shows a NotificationSession (the protocol, in the session library) and answers its prompts.
#pragma once

#include "platform/Dialogs.h"
#include "platform/TAnchors.h"
#include "platform/TImageList.h"
#include "session/NotificationSession.h"
#include "session/UserPrompts.h"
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

// The main window. Its handlers keep the fixed names of the window's components and events:
// each reads the widgets, calls the session, and shows the result. One notification session at
// a time, owned by the window.
class TForm1 : public QWidget, public Ui_TForm1, private UserPrompts
{
    Q_OBJECT
public:
    // settings: where the window's session signs in and how long it waits; the build's own by
    // default.
    explicit TForm1(const SessionSettings& settings = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Non-visual components.
    TImageList ImageList1; // the 13 shared images of the list, the selector and the menus
    QMenu* UserPopup = nullptr;
    QMenu* ManualPopUp = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;

    // The notification session the window shows.
    NotificationSession& Session() { return *m_session; }

    // Chat windows, by partner e-mail; the windows are this window's children.
    using ChatWindowList = std::vector<std::pair<std::string, QPointer<TSwForm>>>;
    ChatWindowList ChatWindows;
    // What Enter in the input panel does with its text.
    std::function<void(const std::string&)> ExtraAction;

    // Login panel and window
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void FormClose();

    // Notification sockets: the session's own handlers, passed straight on.
    void SendCommand(const std::string& command, const std::string& arguments, bool appendLineEnd);
    void ClientSocket1Connect(TClientSocket* socket);
    void ClientSocket1Read(TClientSocket* socket);
    void ClientSocket1Error(TClientSocket* socket, int& ErrorCode);
    void ClientSocket2Disconnect(TClientSocket* socket);
    void ReportSessionError(const std::string& message);
    void ProcessLine(const std::string& line);

    // Contact list
    // Order of two rows by (caption, image index): -1 first goes first, +1 second goes first,
    // 0 for the same key.
    static int ListView1Compare(std::string_view caption1, int image1, std::string_view caption2,
                                int image2);
    static void ListView1CustomDrawItem(const TListItem& Item, QColor& FontColor);
    void ApplicationShowHint(std::string& HintStr, bool& CanShow, int& ReshowTimeout);
    void AddContactItem(const std::string& email, const std::string& name, std::int32_t bits);
    void ListView1DblClick();
    void UserPopupPopup();
    void miDeleteClick();
    void miBlockClick();
    void miUnblockClick();

    // Status selector
    // Where an entry's text starts: right of its image, with 4 px between.
    static constexpr int StatusTextIndent = TImageList::Size + 4;
    void StatusComboChange(int index);
    void StatusComboDrawItem(QPainter* Canvas, int Index, const QRect& Rect);

    // Action menu and input panel
    // Captions of ExtraLabel, one per purpose of the panel.
    static QString AddContactCaption() { return QStringLiteral("Contact à ajouter:"); }
    static QString ChangeNameCaption() { return QStringLiteral("Votre pseudo:"); }
    void miAddUserClick();
    void miChangeNameClick();
    // Key is the typed character (KeyEscape, KeyEnter); 0 swallows it.
    static constexpr char KeyEscape = 27;
    static constexpr char KeyEnter = 13;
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
    // Prompts of the session.
    bool AskReverseAdd(const std::string& email, const std::string& name) override;
    void ReportFailure(const std::string& message) override;
    void ReportCommandError(const std::string& message) override;
    void ShowMailNotice(const std::string& text) override;
    bool ConfirmDelete(const std::string& email) override;

    // What the session announces.
    void SessionFailed();
    void StatusConfirmed(int index);
    // A switchboard the server handed out: the first chat window still waiting takes it.
    void SwitchboardHandedOut(const std::string& address, const std::string& auth);
    // The server refused a switchboard: the first chat window still waiting is told.
    void SwitchboardRefused(const std::string& code);
    // Asks for a switchboard for window, which then waits for it; nothing while signed out.
    void requestSwitchboardFor(TSwForm* window);
    void InvitedToChat(const std::string& sessionId, const std::string& address,
                       const std::string& auth, const std::string& email, const std::string& name);

    // Makes the contact-list hint handler the application's (from the first sign-in on).
    void InstallHintHandler();
    void wireContactEvents();
    void wireActionEvents();
    // The chat window for a partner (letter case ignored), or ChatWindows.end().
    ChatWindowList::iterator findChatWindow(std::string_view email);
    // A new chat window for a partner, appended to ChatWindows, its signals connected.
    TSwForm* createChatWindow(const std::string& email);
    // Takes a chat window's entry out and stops hearing from it; the caller then frees it.
    TSwForm* releaseChatWindow(ChatWindowList::iterator entry);

    // Shows a window's own box, counted among the session's nested waits.
    platform::BoxResult showBox(const platform::MessageBoxRequest& request);
    void wireEvents();

    NotificationSession* m_session;
    TAnchors m_anchors;
    bool m_closed = false;
};
