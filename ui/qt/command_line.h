// The Qt front end's side of the command line. The options themselves are
// read by the shared, toolkit-free parser (ui/shared/program_options.h)
// before the QApplication exists; here are only what needs Qt: which
// options are Qt's own, the help that lists them, and Qt's environment.
#pragma once

#include <QStringList>

#include <span>

#include "ui/shared/program_options.h"

namespace command_line {

// Qt's own options (QGuiApplication's, QApplication's and the X11
// platform's), let through by our parser for QApplication to take out.
std::span<const program_options::ToolkitOption> QtOptions();

// Prints the help with Qt's own options and ends the program. Needs the
// QApplication; `arguments` must ask for --help-all.
[[noreturn]] void ShowHelpWithQtOptions(const QStringList &arguments);

// Run before the QApplication exists: Qt is to use its own event loop, not
// GLib's. A capture library may run GLib's default main context on a thread
// of its own (the libfprint one does, and refuses to start when the calling
// program runs that context); Qt's GLib event loop would run the same
// context on the GUI thread, inside every button press.
void PrepareQtEnvironment();

}  // namespace command_line
