// SPDX-License-Identifier: GPL-2.0-or-later
// Dialogs: QMessageBox, override cursor and QApplication::alert behind the platform layer.
#include "Dialogs.h"

#include "Texts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace platform {
namespace {

MessageBoxHandler& handlerSlot()
{
    static MessageBoxHandler handler;
    return handler;
}

void showRealBox(const MessageBoxRequest& request, BoxAnswered answered)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (request.icon) {
    case BoxIcon::Information:
        icon = QMessageBox::Information;
        break;
    case BoxIcon::Question:
        icon = QMessageBox::Question;
        break;
    case BoxIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case BoxIcon::Stop:
        icon = QMessageBox::Critical;
        break;
    }
    const bool yesNo = request.buttons == BoxButtons::YesNo;
    const auto buttons =
        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::StandardButtons(QMessageBox::Ok);
    auto* box = new QMessageBox(icon, QStringOf(request.caption), QStringOf(request.text), buttons);
    box->setAttribute(Qt::WA_DeleteOnClose, true);
    // The program speaks French whatever the system's language.
    if (yesNo) {
        box->button(QMessageBox::Yes)->setText(QStringLiteral("&Oui"));
        box->button(QMessageBox::No)->setText(QStringLiteral("&Non"));
    }
    box->setWindowModality(request.modality == BoxModality::ApplicationModal ? Qt::ApplicationModal
                                                                             : Qt::NonModal);
    QObject::connect(box, &QMessageBox::finished, box,
                     [yesNo, answered = std::move(answered)](int result) {
                         if (!answered)
                             return;
                         if (yesNo)
                             answered(result == QMessageBox::Yes ? BoxResult::Yes : BoxResult::No);
                         else
                             answered(BoxResult::Ok);
                     });
    box->show();
}

bool g_busy = false;

std::function<void(QWidget*)>& flashSlot()
{
    static std::function<void(QWidget*)> handler;
    return handler;
}

std::function<void(QWidget*)>& attentionSlot()
{
    static std::function<void(QWidget*)> handler;
    return handler;
}

} // namespace

void ShowMessageBox(const MessageBoxRequest& request, BoxAnswered answered)
{
    // Copy: the answer may replace the handler before the call returns.
    const MessageBoxHandler handler = handlerSlot();
    if (handler)
        handler(request, std::move(answered));
    else
        showRealBox(request, std::move(answered));
}

void SetMessageBoxHandler(MessageBoxHandler handler)
{
    handlerSlot() = std::move(handler);
}

void SetBusyCursor(bool busy)
{
    if (busy == g_busy)
        return;
    g_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool IsBusyCursor()
{
    return g_busy;
}

bool CanActivateWindows(std::string_view platformName)
{
    // "wayland", "wayland-egl", "wayland-brcm", ...
    return !platformName.starts_with("wayland");
}

bool CanActivateWindows()
{
    return CanActivateWindows(QGuiApplication::platformName().toStdString());
}

void BringToFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    // Asked to activate, Qt's Wayland plugin only warns that it cannot.
    if (CanActivateWindows())
        window->activateWindow();
    else
        RequestAttention(window);
}

QWidget* ForegroundWindow()
{
    return QApplication::activeWindow();
}

void FlashTaskbar(QWidget* window)
{
    if (!window)
        return;
    if (const auto handler = flashSlot())
        handler(window->window());
    else
        QApplication::alert(window->window(), 0);
}

void SetFlashHandler(std::function<void(QWidget*)> handler)
{
    flashSlot() = std::move(handler);
}

void RequestAttention(QWidget* window)
{
    if (!window)
        return;
    if (const auto handler = attentionSlot())
        handler(window->window());
    else
        QApplication::alert(window->window(), 0); // 0: until the window is activated
}

void SetAttentionHandler(std::function<void(QWidget*)> handler)
{
    attentionSlot() = std::move(handler);
}

} // namespace platform
