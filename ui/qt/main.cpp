#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "res/resources.h"
#include "ui/qt/command_line.h"
#include "ui/qt/pyrana_demo_app.h"
#include "ui/shared/program_options.h"

namespace {

// Help, the version or a mistake: answered on the terminal, no window.
// Returns the exit code, or -1 when the window is to open.
int Answer(const program_options::Options &options) {
    std::string why;
    switch (options.action) {
    case program_options::Options::Action::Help:
    case program_options::Options::Action::Version:
        std::fputs(options.text.c_str(), stdout);
        return 0;
    case program_options::Options::Action::Error:
        why = options.text;
        break;
    case program_options::Options::Action::Run:
        if (program_options::ChooseLibraries(options, &why)) return -1;
        break;
    }
    std::fprintf(stderr, "PyranaDemo: %s\nTry 'PyranaDemo --help'.\n", why.c_str());
    return program_options::kUsageError;
}

}  // namespace

int main(int argc, char **argv) {
    // Every option is read before Qt starts, so --help, --version, a wrong
    // path and a mistyped option are answered without a display. Qt's own
    // options (-platform, -style ...) are let through for QApplication.
    const program_options::Options options =
        program_options::Parse(std::vector<std::string>(argv, argv + argc), command_line::QtOptions());
    if (!options.toolkitHelp) {
        const int code = Answer(options);
        if (code >= 0) return code;
    }
    command_line::PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PyranaDemo"));
    QApplication::setApplicationVersion(QString::fromLatin1(res::kVersion));
    QApplication::setDesktopFileName(QStringLiteral("pyranademo"));
    if (options.toolkitHelp) command_line::ShowHelpWithQtOptions(QApplication::arguments());
    QApplication::setWindowIcon(res::LoadIcon(res::IDR_MAINFRAME));
    CPyranaDemoApp theApp;
    theApp.InitInstance();
    return 0;
}
