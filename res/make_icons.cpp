// Build step: writes icon 128 as PNG files for the desktop entry and as an
// .ico for the Windows resource script.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <vector>

#include "res/resources.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // One PNG per size for the desktop entry, and the same images in one
    // .ico (PNG-compressed entries) for a Windows build's icon resource 128.
    std::vector<QByteArray> pngs;
    for (int size : res::kIconSizes) {
        const QString file = QStringLiteral("%1/pyranademo-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!res::IconImage(size).save(&buffer, "PNG") || !res::IconImage(size).save(file)) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
        pngs.push_back(png);
    }
    QByteArray ico;
    const auto u16 = [&](unsigned v) { ico.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto u32 = [&](unsigned v) { u16(v & 0xFFFF); u16(v >> 16); };
    u16(0);
    u16(1);
    u16(static_cast<unsigned>(pngs.size()));
    unsigned offset = 6 + 16 * static_cast<unsigned>(pngs.size());
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        const int size = res::kIconSizes[i];
        ico.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size)).append(char(0)).append(char(0));
        u16(1);
        u16(32);
        u32(static_cast<unsigned>(pngs[i].size()));
        u32(offset);
        offset += static_cast<unsigned>(pngs[i].size());
    }
    for (const QByteArray &png : pngs) ico.append(png);
    QFile out(QStringLiteral("%1/pyranademo.ico").arg(QString::fromLocal8Bit(argv[1])));
    if (!out.open(QIODevice::WriteOnly) || out.write(ico) != ico.size()) {
        std::fprintf(stderr, "make_icons: cannot write pyranademo.ico\n");
        return 1;
    }
    return 0;
}
