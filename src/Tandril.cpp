// SPDX-License-Identifier: GPL-2.0-or-later
// Tandril: program entry. Creates the application and the main window and runs the event loop.
#include "UNotification.h"
#include "platform/Application.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::SetUpApplication();
    TForm1 form;
    // Centred on the screen: a hint, which a Wayland compositor ignores (it places windows itself).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.show();
    return app.exec();
}
