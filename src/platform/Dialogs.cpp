// SPDX-License-Identifier: GPL-2.0-or-later
// Dialogs: QMessageBox, override cursor and QApplication::alert behind the platform layer.
#include "Dialogs.h"

#include "Texts.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace platform {
namespace {

MessageBoxHandler& handlerSlot()
{
    static MessageBoxHandler handler;
    return handler;
}

BoxResult showRealBox(const MessageBoxRequest& request)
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
    const auto buttons = request.buttons == BoxButtons::YesNo
                             ? QMessageBox::Yes | QMessageBox::No
                             : QMessageBox::StandardButtons(QMessageBox::Ok);
    QPointer<QMessageBox> box =
        new QMessageBox(icon, QStringOf(request.caption), QStringOf(request.text), buttons);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    // The program speaks French whatever the system's language.
    if (request.buttons == BoxButtons::YesNo) {
        box->button(QMessageBox::Yes)->setText(QStringLiteral("&Oui"));
        box->button(QMessageBox::No)->setText(QStringLiteral("&Non"));
    }
    int answer = QMessageBox::Ok;
    if (request.modality == BoxModality::ApplicationModal) {
        box->setWindowModality(Qt::ApplicationModal);
        answer = box->exec();
    } else {
        box->setWindowModality(Qt::NonModal);
        QEventLoop loop;
        QObject::connect(box, &QMessageBox::finished, &loop, [&](int result) {
            answer = result;
            loop.quit();
        });
        box->show();
        loop.exec();
    }
    delete box;
    if (request.buttons == BoxButtons::YesNo)
        return answer == QMessageBox::Yes ? BoxResult::Yes : BoxResult::No;
    return BoxResult::Ok;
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

BoxResult ShowMessageBox(const MessageBoxRequest& request)
{
    // Copy: the handler may be replaced while the box is open.
    const MessageBoxHandler handler = handlerSlot();
    return handler ? handler(request) : showRealBox(request);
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

void BringToFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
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
