// Tandril: program entry. Creates the application and the main window and runs the event loop.
#include "UNotification.h"
#include "platform/AppIcon.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandril"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tandril"));
    // Every window without an icon of its own (the main window, the chat windows) shows this one;
    // the desktop file name lets the window system match the windows to the menu entry.
    QApplication::setWindowIcon(platform::AppIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("test.tandril.Tandril"));
    TForm1 form;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.show();
    return app.exec();
}
