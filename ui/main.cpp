#include <QApplication>

#include "res/resources.h"
#include "ui/pyrana_demo_app.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PyranaDemo"));
    QApplication::setApplicationVersion(QString::fromLatin1(res::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("pyranademo"));
    QApplication::setWindowIcon(res::LoadIcon(res::IDR_MAINFRAME));
    CPyranaDemoApp theApp;
    theApp.InitInstance();
    return 0;
}
