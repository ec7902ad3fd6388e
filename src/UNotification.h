// SPDX-License-Identifier: GPL-2.0-or-later
// UNotification: TForm1, the main window (login panel, contact list, status selector, menus). It
// shows a NotificationSession (the protocol, in the session library), asks the user its questions
// and passes the answers back.
#pragma once

#include "TListItems.h"
#include "platform/Dialogs.h"
#include "platform/TAnchors.h"
#include "platform/TImageList.h"
#include "session/Conversations.h"
#include "session/NotificationSession.h"
#include "session/Reconnection.h"
#include "ui_TForm1.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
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
class TForm1 : public QWidget, public Ui_TForm1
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
    // The rows ListView1 shows, made from the session's contacts.
    TListItems* ListItems() const { return m_listItems; }
    // The attempts to sign in again after a lost connection.
    Reconnection& Reconnect() { return *m_reconnection; }
    // What the empty list says while the next attempt waits.
    static QString RetryText(int seconds)
    {
        return QStringLiteral("Connexion perdue. Nouvelle tentative dans %1 s.").arg(seconds);
    }

    // The conversations the chat windows show.
    Conversations& Chats() { return *m_conversations; }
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
    // The user changed the address or the password: no more attempts with the old ones.
    void LoginEdited();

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
    // The selected row (the rows sorted first), or nothing.
    std::optional<TListItem> SelectedItem();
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
    void NewMessageAlert(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A new palette: the status selector's background and the menus' pictures follow it.
    void changeEvent(QEvent* event) override;

private:
    // What the session asks or tells: one box each, whose answer goes back to the session.
    void ReverseAddAsked(const std::string& email, const std::string& name);
    void DeleteConfirmationAsked(const std::string& email);
    void FailureReported(const std::string& message);
    void CommandRefused(const std::string& message);
    // Mail notices and the session's other notices.
    void NoticeShown(const std::string& text);

    // What the session announces.
    void SessionFailed();
    // The connection was lost: no box, the panel comes back and the next attempt is counted
    // down in the empty list.
    void ConnectionLost();
    void ShowCountdown(int seconds);
    void StatusConfirmed(int index);
    // A conversation opened by an invitation gets its window.
    void InvitedToChat(Conversation* conversation);

    // Makes the contact-list hint handler the application's (from the first sign-in on).
    void InstallHintHandler();
    void wireContactEvents();
    void wireActionEvents();
    // The chat window for a partner (letter case ignored), or ChatWindows.end().
    ChatWindowList::iterator findChatWindow(std::string_view email);
    // A new chat window showing a conversation, appended to ChatWindows by its partner, its
    // signals connected.
    TSwForm* createChatWindow(Conversation& conversation);
    // Takes a chat window's entry out and stops hearing from it; the caller then frees it.
    TSwForm* releaseChatWindow(ChatWindowList::iterator entry);

    // The menus' pictures, drawn for the window's background.
    void setMenuIcons();
    // Shows a window's own box; nothing waits for its answer.
    void showBox(const platform::MessageBoxRequest& request);
    void wireEvents();

    NotificationSession* m_session;
    Conversations* m_conversations;
    TListItems* m_listItems;
    Reconnection* m_reconnection;
    TAnchors m_anchors;
    bool m_closed = false;
};
