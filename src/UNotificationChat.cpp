// SPDX-License-Identifier: GPL-2.0-or-later
// UNotification chats: a chat window for each conversation (opened from the list or by an
// invitation), and what the chat windows report back (closed, message arrived).
#include "UNotification.h"

#include "Texts.h"
#include "USw.h"
#include "platform/TListView.h"
#include "session/SessionRules.h"

#include <algorithm>

TForm1::ChatWindowList::iterator TForm1::findChatWindow(std::string_view email)
{
    // A window freed some other way (with this window's children) leaves no entry behind.
    std::erase_if(ChatWindows, [](const auto& entry) { return entry.second.isNull(); });
    return std::find_if(ChatWindows.begin(), ChatWindows.end(),
                        [&](const auto& entry) { return rules::sameAddress(entry.first, email); });
}

TSwForm* TForm1::createChatWindow(Conversation& conversation)
{
    auto* window = new TSwForm(this, conversation);
    connect(window, &TSwForm::OnClosed, this, &TForm1::ChatWindowClosed);
    connect(window, &TSwForm::OnNewMessage, this, &TForm1::NewMessageAlert);
    // A window freed some other way takes its conversation with it.
    connect(window, &QObject::destroyed, this,
            [this, conversation = &conversation] { m_conversations->Close(conversation); });
    ChatWindows.emplace_back(conversation.Partner(), window);
    return window;
}

TSwForm* TForm1::releaseChatWindow(ChatWindowList::iterator entry)
{
    TSwForm* window = entry->second;
    ChatWindows.erase(entry);
    // Events still queued for the window must not reach this one any more.
    if (window)
        disconnect(window, nullptr, this, nullptr);
    return window;
}

void TForm1::ListView1DblClick()
{
    const auto item = SelectedItem();
    if (!item)
        return;
    const std::string email = item->SubItems[0];
    Conversation* conversation = nullptr;
    if (const auto found = findChatWindow(email); found != ChatWindows.end()) {
        platform::BringToFront(found->second);
        conversation = &found->second->conversation();
        // The conversation had been open and is lost: it needs a new switchboard.
        conversation->ReopenIfLost();
    } else {
        conversation = m_conversations->Start(email);
        if (!conversation) {
            showBox({L1("Vous ne pouvez pas démarrer une discussion tant que vous êtes Invisible."),
                     "Tandril", platform::BoxIcon::Warning, platform::BoxButtons::Ok,
                     platform::BoxModality::ApplicationModal});
            return;
        }
        createChatWindow(*conversation);
    }
    if (conversation->WaitingForSwitchboard())
        m_conversations->RequestSwitchboard(*conversation);
}

void TForm1::InvitedToChat(Conversation* conversation)
{
    createChatWindow(*conversation);
}

// Called from inside the window's own close handling: the entry goes now, the window and its
// conversation once that handling has returned to the event loop.
void TForm1::ChatWindowClosed(const std::string& email)
{
    const auto found = findChatWindow(email);
    if (found == ChatWindows.end())
        return;
    if (TSwForm* window = releaseChatWindow(found)) {
        m_conversations->Close(&window->conversation());
        window->deleteLater();
    }
}

void TForm1::NewMessageAlert(QWidget* window)
{
    const bool poppedUp = miPopUp->isChecked();
    if (poppedUp)
        platform::BringToFront(window);
    if (miFlash->isChecked()) {
        // The window system activates a raised window later; until then it counts as in front.
        QWidget* front = poppedUp ? window : platform::ForegroundWindow();
        if (front != this && front != window)
            platform::FlashTaskbar(this);
    }
}
