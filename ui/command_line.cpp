#include "ui/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdlib>
#include <string>

#include "platform/module.h"
#include "res/resources.h"

namespace command_line {
namespace {

const char *const kCaptureName = "ID_FprCap.dll";
const char *const kAlgorithmName = "ID_Fpr.dll";

QString LibraryFile(const char *windowsName) { return QString::fromStdString(platform::ModuleFileName(windowsName)); }

QString Description() {
    return QStringLiteral(
               "Test tool for live-scan fingerprint capture devices.\n"
               "\n"
               "It loads two libraries when its window opens: the capture-device library %1\n"
               "and the fingerprint algorithm library %2. Without the options below each\n"
               "is searched for in LD_LIBRARY_PATH, then beside the program, then in the\n"
               "system's library folders. With an option, exactly the file given is\n"
               "loaded (a folder means the library of that name inside it) and no search\n"
               "takes place.")
        .arg(LibraryFile(kCaptureName), LibraryFile(kAlgorithmName));
}

// The usage line names the program by its file name: the parser takes the
// name from the application object, which does not exist yet when the help
// is asked for, and the full path of the installed program says little.
QString HelpText(QCommandLineParser &parser, const QString &program) {
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    if (text.startsWith(usage)) {
        const int end = text.indexOf(QLatin1Char(' '), usage.size());
        if (end > 0) text.replace(usage.size(), end - usage.size(), QFileInfo(program).fileName());
    }
    return text;
}

// The parser with the program's options; shared by Parse and the help that
// lists Qt's options too.
struct Parser {
    Parser() {
        parser.setApplicationDescription(Description());
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        parser.addOption(capture);
        parser.addOption(algorithm);
    }
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption capture{
        QStringList{QStringLiteral("capture")},
        QStringLiteral("The capture-device library to load: a library file, or a folder that holds %1 "
                       "(e.g. the libfprint reader library's folder).")
            .arg(LibraryFile(kCaptureName)),
        QStringLiteral("path")};
    const QCommandLineOption algorithm{
        QStringList{QStringLiteral("algorithm")},
        QStringLiteral("The fingerprint algorithm library to load: a library file, or a folder that holds %1.")
            .arg(LibraryFile(kAlgorithmName)),
        QStringLiteral("path")};
};

}  // namespace

Options Parse(const QStringList &arguments) {
    Parser p;
    QCommandLineParser &parser = p.parser;
    const QCommandLineOption &help = p.help, &version = p.version, &capture = p.capture, &algorithm = p.algorithm;
    Options options;
    const QString program = arguments.isEmpty() ? QStringLiteral("PyranaDemo") : arguments.first();
    const bool parsed = parser.parse(arguments.isEmpty() ? QStringList{program} : arguments);
    // Asking for help or the version is answered even next to a mistake, so
    // the operator who asks how to call the program always finds out.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        options.action = Options::Action::Help;
        options.text = HelpText(parser, program);
        options.qtOptions = parser.isSet(QStringLiteral("help-all"));
        return options;
    }
    if (parser.isSet(version)) {
        options.action = Options::Action::Version;
        options.text = QStringLiteral("PyranaDemo %1\n").arg(QString::fromLatin1(res::kVersion));
        return options;
    }
    auto error = [&](const QString &text) {
        options.action = Options::Action::Error;
        options.text = text;
        return options;
    };
    if (!parsed) {
        options.unknownOption = !parser.unknownOptionNames().isEmpty();
        return error(parser.errorText());
    }
    if (!parser.positionalArguments().isEmpty())
        return error(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    for (const QCommandLineOption *option : {&capture, &algorithm}) {
        const QStringList values = parser.values(*option);
        const QString name = option->names().first();
        if (values.size() > 1) return error(QStringLiteral("--%1 given more than once.").arg(name));
        if (!values.isEmpty() && values.first().isEmpty())
            return error(QStringLiteral("--%1 needs a library file or a folder.").arg(name));
    }
    options.capture = parser.value(capture);
    options.algorithm = parser.value(algorithm);
    return options;
}

void ShowHelpWithQtOptions(const QStringList &arguments) {
    Parser p;
    p.parser.process(arguments);  // prints the help with Qt's options and exits
    std::exit(kUsageError);          // only reached when the arguments ask for no help
}

void PrepareQtEnvironment() { qputenv("QT_NO_GLIB", "1"); }

bool ChooseLibraries(const Options &options, QString *why) {
    struct Choice {
        const char *windowsName;
        const char *option;
        QString path;
    };
    const Choice choices[] = {{kCaptureName, "--capture", options.capture},
                              {kAlgorithmName, "--algorithm", options.algorithm}};
    for (const Choice &choice : choices) {
        if (choice.path.isEmpty()) continue;
        std::string reason;
        if (platform::ChooseModuleFile(choice.windowsName, choice.path.toStdString(), &reason).empty()) {
            for (const Choice &undo : choices) platform::ChooseModuleFile(undo.windowsName, "");
            if (why != nullptr)
                *why = QStringLiteral("%1 %2: neither a library file nor a folder that holds %3 (%4).")
                           .arg(QLatin1String(choice.option), choice.path, LibraryFile(choice.windowsName),
                                QString::fromStdString(reason));
            return false;
        }
    }
    return true;
}

}  // namespace command_line
