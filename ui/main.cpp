#include <QApplication>

#include <cstdio>

#include "res/resources.h"
#include "ui/command_line.h"
#include "ui/pyrana_demo_app.h"

namespace {

QStringList Arguments(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Help, the version or a mistake: answered on the terminal, no window.
// Returns the exit code, or -1 when the window is to open.
int Answer(const command_line::Options &options) {
    QString why;
    switch (options.action) {
    case command_line::Options::Action::Help:
    case command_line::Options::Action::Version:
        std::fputs(options.text.toLocal8Bit().constData(), stdout);
        return 0;
    case command_line::Options::Action::Error:
        why = options.text;
        break;
    case command_line::Options::Action::Run:
        if (command_line::ChooseLibraries(options, &why)) return -1;
        break;
    }
    std::fprintf(stderr, "PyranaDemo: %s\nTry 'PyranaDemo --help'.\n", why.toLocal8Bit().constData());
    return command_line::kUsageError;
}

}  // namespace

int main(int argc, char **argv) {
    // Our own options are read before Qt starts, so --help, --version and a
    // wrong path are answered without a display. An option we do not know
    // may be one of Qt's (-platform, -style ...): QApplication takes those
    // out of the arguments, and what is left is read again.
    command_line::Options options = command_line::Parse(Arguments(argc, argv));
    const bool needsQt = options.unknownOption || options.qtOptions;
    if (!needsQt) {
        const int code = Answer(options);
        if (code >= 0) return code;
    }
    command_line::PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PyranaDemo"));
    QApplication::setApplicationVersion(QString::fromLatin1(res::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("pyranademo"));
    if (options.qtOptions) command_line::ShowHelpWithQtOptions(QApplication::arguments());
    if (needsQt) {
        const int code = Answer(command_line::Parse(QApplication::arguments()));
        if (code >= 0) return code;
    }
    QApplication::setWindowIcon(res::LoadIcon(res::IDR_MAINFRAME));
    CPyranaDemoApp theApp;
    theApp.InitInstance();
    return 0;
}
