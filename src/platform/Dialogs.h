// SPDX-License-Identifier: GPL-2.0-or-later
// Dialogs: message boxes, the application-wide cursor and window alerts, behind one small layer
// so that the windows never call QMessageBox themselves and a test can answer every box.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace platform {

enum class BoxIcon { Information, Question, Warning, Stop };
enum class BoxButtons { Ok, YesNo };
// Ownerless boxes leave every window usable; application-modal ones block them all. Neither
// waits: the box opens and the answer comes later, from the event loop.
enum class BoxModality { Ownerless, ApplicationModal };
enum class BoxResult { Ok, Yes, No };

struct MessageBoxRequest
{
    std::string text;    // Latin-1 bytes; "\n" breaks lines
    std::string caption; // Latin-1 bytes
    BoxIcon icon = BoxIcon::Information;
    BoxButtons buttons = BoxButtons::Ok;
    BoxModality modality = BoxModality::ApplicationModal;
};

// Called once, with the user's answer, when the box is dismissed.
using BoxAnswered = std::function<void(BoxResult)>;
using MessageBoxHandler = std::function<void(const MessageBoxRequest&, BoxAnswered)>;
// Asked when a box's turn comes: false drops it unseen (what it asks about went away), answered
// as closed: No, or Ok.
using BoxStillAsked = std::function<bool()>;

// One box at a time: a box waits behind those raised before it and opens when the one before it
// is closed, so boxes never stack. Each ignores clicks and key presses for its first
// BoxInputGuard: a click aimed at the box just closed cannot answer the one that replaced it.
inline constexpr std::chrono::milliseconds BoxInputGuard{500};
// Most boxes waiting behind the open one; a box raised beyond them is dropped, answered as closed.
inline constexpr std::size_t MaxWaitingBoxes = 256;

// Queues the box, opens it when its turn comes (if stillAsked, when given, says so), and returns
// at once; answered (may be empty) runs when the user dismisses it.
void ShowMessageBox(const MessageBoxRequest& request, BoxAnswered answered = {},
                    BoxStillAsked stillAsked = {});
// Boxes raised and not open yet.
std::size_t WaitingBoxes();
// Replaces the real boxes (tests) below the queue: boxes still come one at a time. An empty
// handler restores them. The boxes open or waiting are forgotten, unanswered.
void SetMessageBoxHandler(MessageBoxHandler handler);

// The application-wide wait cursor: on or off, never stacked.
void SetBusyCursor(bool busy);
bool IsBusyCursor();

// Whether a program may activate its own windows on the named Qt platform ("xcb", "wayland",
// "offscreen", ...). Wayland compositors refuse activation without a token from a user's action.
bool CanActivateWindows(std::string_view platformName);
// The same for the platform the application runs on.
bool CanActivateWindows();
// Shows and raises a top-level window and activates it; where the platform cannot activate
// windows, asks for attention instead (RequestAttention), so the user still sees it wants them.
void BringToFront(QWidget* window);
// The active top-level window, or null when another application has the focus.
QWidget* ForegroundWindow();
// Asks the window system to draw attention to the application's taskbar button once.
void FlashTaskbar(QWidget* window);
// Replaces the taskbar flash (tests record it); an empty handler restores it.
void SetFlashHandler(std::function<void(QWidget*)> handler);
// Marks a window that is not the active one as wanting attention (an urgent hint, a blinking
// taskbar entry) until the user turns to it.
void RequestAttention(QWidget* window);
// Replaces the attention request (tests record it); an empty handler restores it.
void SetAttentionHandler(std::function<void(QWidget*)> handler);

} // namespace platform
