// SPDX-License-Identifier: GPL-2.0-or-later
// UNotification chats: opening chat windows, switchboard hand-outs and invitations, and what the
// chat windows report back (closed, switchboard needed, message arrived).
#include "UNotification.h"

#include "Texts.h"
#include "USw.h"
#include "UUtils.h"
#include "platform/TListView.h"
#include "session/SessionRules.h"

#include <algorithm>

namespace {

// Selector index of "Invisible"; from it on no new conversation may start.
constexpr int InvisibleIndex = 7;

bool sameAddress(std::string_view a, std::string_view b)
{
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

TForm1::ChatWindowList::iterator TForm1::findChatWindow(std::string_view email)
{
    // A window freed some other way (with this window's children) leaves no entry behind.
    std::erase_if(ChatWindows, [](const auto& entry) { return entry.second.isNull(); });
    return std::find_if(ChatWindows.begin(), ChatWindows.end(),
                        [&](const auto& entry) { return sameAddress(entry.first, email); });
}

TSwForm* TForm1::createChatWindow(const std::string& email)
{
    auto* window = new TSwForm(this, m_session->OwnAccount(), email, m_session->StallLimit());
    connect(window, &TSwForm::OnClosed, this, &TForm1::ChatWindowClosed);
    connect(window, &TSwForm::OnNeedSwitchboard, this, &TForm1::RequestSwitchboard);
    connect(window, &TSwForm::OnNewMessage, this, &TForm1::NewMessageAlert);
    ChatWindows.emplace_back(email, window);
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
    TSwForm* window = nullptr;
    if (const auto found = findChatWindow(email); found != ChatWindows.end()) {
        window = found->second;
        platform::BringToFront(window);
        // The conversation had been open and is lost: it needs a new switchboard.
        window->ReopenIfLost();
    } else {
        if (StatusCombo->currentIndex() >= InvisibleIndex) {
            showBox({L1("Vous ne pouvez pas démarrer une discussion tant que vous êtes Invisible."),
                     "Tandril", platform::BoxIcon::Warning, platform::BoxButtons::Ok,
                     platform::BoxModality::ApplicationModal});
            return;
        }
        window = createChatWindow(email);
    }
    if (window->WaitingForSwitchboard())
        requestSwitchboardFor(window);
}

void TForm1::requestSwitchboardFor(TSwForm* window)
{
    // Signed out, the text stays in the window and nothing is sent; Enter after the next
    // sign-in asks again.
    if (!m_session->Connected()) {
        window->SwitchboardNotRequested();
        return;
    }
    window->SwitchboardRequested(m_session->ReplyTimeoutMs());
    m_session->RequestSwitchboard();
}

// The reply is not matched to its request: the first window still waiting takes it.
void TForm1::SwitchboardHandedOut(const std::string& address, const std::string& auth)
{
    std::erase_if(ChatWindows, [](const auto& entry) { return entry.second.isNull(); });
    const auto waiting =
        std::find_if(ChatWindows.begin(), ChatWindows.end(),
                     [](const auto& entry) { return entry.second->AwaitingSwitchboard(); });
    if (waiting == ChatWindows.end())
        return;
    waiting->second->StartSession(address, auth, true);
}

void TForm1::SwitchboardRefused(const std::string& code)
{
    std::erase_if(ChatWindows, [](const auto& entry) { return entry.second.isNull(); });
    const auto waiting =
        std::find_if(ChatWindows.begin(), ChatWindows.end(),
                     [](const auto& entry) { return entry.second->AwaitingSwitchboard(); });
    if (waiting != ChatWindows.end())
        waiting->second->SwitchboardRefused(code);
}

// Open chat windows beyond which an invitation from a new address is dropped.
constexpr std::size_t MaxInvitedChatWindows = 64;

void TForm1::InvitedToChat(const std::string& sessionId, const std::string& address,
                           const std::string& auth, const std::string& email, const std::string&)
{
    const auto found = findChatWindow(email);
    // A server that keeps inviting from new addresses does not get to open windows without end.
    if (found == ChatWindows.end() && ChatWindows.size() >= MaxInvitedChatWindows)
        return;
    TSwForm* window = found != ChatWindows.end() ? found->second.data() : createChatWindow(email);
    window->StartSession(address, rules::answerAuthentication(auth, sessionId), false);
}

// Called from inside the window's own close handling: the entry goes now, the window once that
// handling has returned to the event loop.
void TForm1::ChatWindowClosed(const std::string& email)
{
    const auto found = findChatWindow(email);
    if (found == ChatWindows.end())
        return;
    if (TSwForm* window = releaseChatWindow(found))
        window->deleteLater();
}

void TForm1::RequestSwitchboard(const std::string& email)
{
    const auto found = findChatWindow(email);
    if (found != ChatWindows.end() && found->second)
        requestSwitchboardFor(found->second);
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
