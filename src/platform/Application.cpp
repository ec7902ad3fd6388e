// Application: the program's name as the platform sees it.
#include "platform/Application.h"

#include <QGuiApplication>

namespace platform {

void SetUpApplication()
{
    QGuiApplication::setApplicationName(QStringLiteral("Tandril"));
}

} // namespace platform
