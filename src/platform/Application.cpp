// SPDX-License-Identifier: GPL-2.0-or-later
// Application: the program's name as the platform sees it.
#include "platform/Application.h"

#include "platform/AppIcon.h"

#include <QGuiApplication>

namespace platform {

void SetUpApplication()
{
    // No display name is set: X11 and Wayland would append it to every caption.
    QGuiApplication::setApplicationName(QStringLiteral("Tandril"));
    // Every window without an icon of its own (the main window, the chat windows) shows this one;
    // the desktop file name lets the window system match the windows to the menu entry.
    QGuiApplication::setWindowIcon(AppIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("test.tandril.Tandril"));
}

} // namespace platform
