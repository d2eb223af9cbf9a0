#include "ui/qt/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdlib>

#include "platform/module.h"

namespace command_line {

std::span<const program_options::ToolkitOption> QtOptions() {
    static const program_options::ToolkitOption options[] = {
        {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
        {"qmljsdebugger", true}, {"qwindowgeometry", true}, {"qwindowicon", true},   {"qwindowtitle", true},
        {"reverse", false},   {"session", true},            {"style", true},         {"stylesheet", true},
        {"widgetcount", false}, {"testability", false},
        // The X11 platform's.
        {"display", true},    {"geometry", true},           {"name", true},          {"title", true},
        {"visual", true},     {"sync", false},              {"nograb", false},       {"dograb", false}};
    return options;
}

void ShowHelpWithQtOptions(const QStringList &arguments) {
    // Qt lists its own options only through its parser: ours are given to it
    // with the same words as the shared help, which it prints before them.
    const std::string ours = program_options::HelpText("PyranaDemo");
    const std::size_t optionsAt = ours.find("\n\nOptions:");
    const std::size_t descriptionAt = ours.find('\n') + 1;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QString::fromStdString(ours.substr(descriptionAt, optionsAt - descriptionAt)));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringList{QStringLiteral("capture")},
                      QStringLiteral("The capture-device library to load: a library file, or a folder that holds %1.")
                          .arg(QString::fromStdString(platform::ModuleFileName("ID_FprCap.dll"))),
                      QStringLiteral("path")});
    parser.addOption({QStringList{QStringLiteral("algorithm")},
                      QStringLiteral("The fingerprint algorithm library to load: a library file, or a folder that holds %1.")
                          .arg(QString::fromStdString(platform::ModuleFileName("ID_Fpr.dll"))),
                      QStringLiteral("path")});
    parser.process(arguments);  // prints the help with Qt's options and exits
    std::exit(program_options::kUsageError);  // only reached when the arguments ask for no help
}

void PrepareQtEnvironment() { qputenv("QT_NO_GLIB", "1"); }

}  // namespace command_line
