// SPDX-License-Identifier: GPL-2.0-or-later
// make-icons: writes the application icon for installing, into the folder given: tandril.svg and
// tandril-<n>.png for each size given after it.
#include "platform/AppIcon.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make-icons <folder> [size...]\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    QFile svg(folder + QStringLiteral("/tandril.svg"));
    if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(platform::AppIconSvg()) < 0) {
        std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString file = folder + QStringLiteral("/tandril-%1.png").arg(size);
        if (size < 1 || size > 1024 || !platform::AppIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
