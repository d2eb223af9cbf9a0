// Build step: writes icon 128 as PNG files for the desktop entry.
#include <QGuiApplication>

#include <cstdio>

#include "res/resources.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int size : res::kIconSizes) {
        const QString file = QStringLiteral("%1/pyranademo-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!res::IconImage(size).save(file)) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
