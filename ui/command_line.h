// The program's command line: which capture and algorithm library to load,
// help and version. Everything here is settled before the window opens, so
// a mistyped path ends the program with a message instead of a dialog whose
// initialisation can only say "初始化采集器失败!--:0".
#pragma once

#include <QString>
#include <QStringList>

namespace command_line {

// Exit code for a command line the program cannot follow (as `wsq` uses).
constexpr int kUsageError = 2;

struct Options {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // A library file or a folder that holds it; empty keeps the normal search.
    QString capture;
    QString algorithm;
    // Help: the help text; Version: the version line; Error: what is wrong.
    QString text;
    // The error is an option we do not know. Qt's own options (-platform,
    // -style ...) look like that until QApplication has taken them out.
    bool unknownOption = false;
    // Help that is to list Qt's options too (--help-all): Qt knows them only
    // once the application object exists.
    bool qtOptions = false;
};

// arguments[0] is the program, as in QCoreApplication::arguments(). Needs no
// application object, so help and version work without a display.
Options Parse(const QStringList &arguments);

// Prints the help with Qt's own options and ends the program. Needs the
// QApplication; `arguments` must ask for --help-all.
[[noreturn]] void ShowHelpWithQtOptions(const QStringList &arguments);

// Run before the QApplication exists: Qt is to use its own event loop, not
// GLib's. A capture library may run GLib's default main context on a thread
// of its own (the libfprint one does, and refuses to start when the calling
// program runs that context); Qt's GLib event loop would run the same
// context on the GUI thread, inside every button press.
void PrepareQtEnvironment();

// Hands the chosen files or folders to the module loader. False, with *why
// naming the option and the path, when a path is neither a library file nor
// a folder that holds the library; nothing is chosen then.
bool ChooseLibraries(const Options &options, QString *why);

}  // namespace command_line
