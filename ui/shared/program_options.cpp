/*
 * Reads the command line into an Options value without any toolkit, builds the help text, and
 * hands the chosen library paths to the module loader. Parse walks the arguments once, gathering
 * the help and version requests, the first option error, the first stray argument and every
 * --capture and --algorithm value. It then answers in a fixed order: help, version, option error,
 * stray argument, then repeated or empty library values. HelpText wraps its prose to 79 columns
 * through Wrap. ChooseLibraries takes the paths a Run result holds and either chooses all of them
 * or none.
 */
#include "ui/shared/program_options.h"

#include <cstddef>

#include "platform/module.h"
#include "res/dialog_resources.h"

namespace program_options {
namespace {

const char *const kCaptureName = "ID_FprCap.dll";
const char *const kAlgorithmName = "ID_Fpr.dll";

// The platform's file name for a library given by its Windows name, as platform::ModuleFileName
// makes it.
std::string LibraryFile(const char *windowsName) { return platform::ModuleFileName(windowsName); }

// Cuts at the last slash or backslash, so "/usr/bin/PyranaDemo" gives "PyranaDemo"; a path with
// neither comes back whole.
std::string FileName(const std::string &path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Words wrapped to the terminal's customary 79 columns, every line after the
// first indented to `indent`.
std::string Wrap(const std::string &text, std::size_t indent, std::size_t firstColumn) {
    // `column` is where the next character would land. A line only breaks when something already
    // stands past the indent, so a word longer than the width still goes on a line of its own
    // unbroken. Each step skips exactly one space after the word.
    constexpr std::size_t kWidth = 79;
    std::string out;
    std::size_t column = firstColumn;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        // A word that would end past column 79 starts a new indented line: at column 70 a 9-letter
        // word needs 70+1+9=80, so it moves down.
        if (column > indent && column + 1 + word.size() > kWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        at = end + 1;
    }
    return out;
}

// One help row: the names in the left column and the text wrapped beside them.
struct OptionHelp {
    const char *names;
    std::string description;
};

bool StartsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// `toolkit` adds the --help-all row. The paragraph on where the libraries are searched for differs
// between Windows and other systems.
std::string HelpText(const std::string &program, bool toolkit) {
    std::string text = "Usage: " + FileName(program) + " [options]\n";
    text +=
        "Test tool for live-scan fingerprint capture devices.\n"
        "\n";
    text += Wrap("It loads two libraries when its window opens: the capture-device library " +
                     LibraryFile(kCaptureName) + " and the fingerprint algorithm library " +
                     LibraryFile(kAlgorithmName) +
#if defined(_WIN32)
                     ". Without the options below each is searched for beside the program, then in "
                     "the system folders (never in the current folder)."
#else
                     ". Without the options below each is searched for in LD_LIBRARY_PATH, then "
                     "beside the program, then in the system's library folders."
#endif
                     " With an option, exactly the file given is loaded (a folder means the library "
                     "of that name inside it) and no search takes place.",
                 0, 0);
    text += "\n\nOptions:\n";
    std::vector<OptionHelp> options{{"-h, --help", "Displays help on commandline options."}};
    if (toolkit) options.push_back({"--help-all", "Displays help including Qt specific options."});
    options.push_back({"-v, --version", "Displays version information."});
    options.push_back({"--capture <path>", "The capture-device library to load: a library file, or a folder that holds " +
                                               LibraryFile(kCaptureName) +
                                               " (e.g. the libfprint reader library's folder)."});
    options.push_back({"--algorithm <path>", "The fingerprint algorithm library to load: a library file, or a "
                                             "folder that holds " +
                                                 LibraryFile(kAlgorithmName) + "."});
    // Descriptions start at column 22. "  --algorithm <path>" is 20 characters, so it gets 2
    // spaces. Names reaching 22 or more get a single space, and Wrap carries on from there.
    constexpr std::size_t kColumn = 22;
    for (const OptionHelp &o : options) {
        std::string line = std::string("  ") + o.names;
        line += std::string(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
        text += line + Wrap(o.description, kColumn, line.size()) + "\n";
    }
    return text;
}

// Exact match against names without dashes; nullptr when the front end lets no such option
// through.
const ToolkitOption *FindToolkitOption(std::span<const ToolkitOption> options, const std::string &name) {
    for (const ToolkitOption &o : options)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

// The public form leaves out the --help-all row.
std::string HelpText(const std::string &program) { return HelpText(program, false); }

Options Parse(const std::vector<std::string> &arguments, std::span<const ToolkitOption> toolkitOptions) {
    // With no arguments at all, the usage line names PyranaDemo.
    const std::string program = arguments.empty() ? std::string("PyranaDemo") : arguments.front();
    bool help = false, helpAll = false, version = false;
    std::string firstError;  // the first option error, in the order given
    std::string firstStray;  // the first argument that is no option
    std::vector<std::string> captures, algorithms;
    // Only the first option error is kept, so the message names the earliest mistake.
    auto fail = [&](std::string text) {
        if (firstError.empty()) firstError = std::move(text);
    };
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &a = arguments[i];
        // "-" alone, any word without a leading dash and everything after "--" count as stray.
        // Only the first is kept for the message.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            if (firstStray.empty()) firstStray = a;
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // The name is what follows one or two dashes up to any '='. "--capture=/opt/lib" gives
        // "capture" with an inline value. Toolkit names are matched whatever the number of dashes,
        // so "-style x" and "--style x" both pass.
        const bool twoDashes = StartsWith(a, "--");
        const std::string body = a.substr(twoDashes ? 2 : 1);
        const std::size_t equals = body.find('=');
        const std::string name = body.substr(0, equals);
        const bool hasInlineValue = equals != std::string::npos;
        // --help-all is recognised only when toolkit options exist. Without them it falls through
        // to "Unknown option 'help-all'."
        if ((!twoDashes && (name == "h" || name == "?")) || (twoDashes && name == "help")) {
            help = true;
        } else if (twoDashes && name == "help-all" && !toolkitOptions.empty()) {
            help = helpAll = true;
        } else if ((!twoDashes && name == "v") || (twoDashes && name == "version")) {
            version = true;
        } else if (twoDashes && (name == "capture" || name == "algorithm")) {
            std::vector<std::string> &values = name == "capture" ? captures : algorithms;
            if (hasInlineValue) {
                values.push_back(body.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken as the value whatever it looks like, so "--capture
                // --help" asks for a library named "--help".
                values.push_back(arguments[++i]);
            } else {
                fail("Missing value after '" + a + "'.");
            }
        } else if (const ToolkitOption *t = FindToolkitOption(toolkitOptions, name)) {
            // The toolkit's: its value, if any, is the toolkit's too.
            if (t->takesValue && !hasInlineValue) ++i;
        } else {
            // The message names the option without dashes or value: "--foo=bar" gives "Unknown
            // option 'foo'."
            fail("Unknown option '" + name + "'.");
        }
    }

    Options options;
    // Asking for help or the version is answered even next to a mistake, so
    // the operator who asks how to call the program always finds out.
    if (help) {
        options.action = Options::Action::Help;
        options.text = HelpText(program, !toolkitOptions.empty());
        // Set only by --help-all, which is accepted only when toolkit options exist.
        options.toolkitHelp = helpAll;
        return options;
    }
    if (version) {
        options.action = Options::Action::Version;
        options.text = std::string("PyranaDemo ") + res::kVersion + "\n";
        return options;
    }
    // Marks the result as an error with its message and returns it.
    auto error = [&](std::string text) {
        options.action = Options::Action::Error;
        options.text = std::move(text);
        return options;
    };
    // An option error is reported before a stray argument, whichever came first on the line.
    if (!firstError.empty()) return error(firstError);
    if (!firstStray.empty()) return error("Unexpected argument '" + firstStray + "'.");
    // Binds each option's collected values to the Options field it fills, so one loop checks both.
    // Giving one twice is an error even with the same path, and "--capture=" gives an empty value
    // that is refused.
    const struct {
        const char *name;
        const std::vector<std::string> &values;
        std::string &chosen;
    } given[] = {{"capture", captures, options.capture}, {"algorithm", algorithms, options.algorithm}};
    for (const auto &g : given) {
        if (g.values.size() > 1) return error(std::string("--") + g.name + " given more than once.");
        if (g.values.size() == 1 && g.values.front().empty())
            return error(std::string("--") + g.name + " needs a library file or a folder.");
        if (g.values.size() == 1) g.chosen = g.values.front();
    }
    return options;
}

// Library choices are handed on only for non-empty paths; an empty one keeps the normal search.
// `why` may be null when no message is wanted.
bool ChooseLibraries(const Options &options, std::string *why) {
    struct Choice {
        const char *windowsName;
        const char *option;
        const std::string &path;
    };
    const Choice choices[] = {{kCaptureName, "--capture", options.capture},
                              {kAlgorithmName, "--algorithm", options.algorithm}};
    for (const Choice &choice : choices) {
        if (choice.path.empty()) continue;
        std::string reason;
        if (platform::ChooseModuleFile(choice.windowsName, choice.path, &reason).empty()) {
            // Both libraries, the one already chosen included, are handed an empty path, so a
            // failure leaves neither choice in place.
            for (const Choice &undo : choices) platform::ChooseModuleFile(undo.windowsName, "");
            if (why != nullptr)
                *why = std::string(choice.option) + " " + choice.path + ": neither a library file nor a folder that holds " +
                       LibraryFile(choice.windowsName) + " (" + reason + ").";
            return false;
        }
    }
    return true;
}

}  // namespace program_options
