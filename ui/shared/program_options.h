// The program's command line, shared by both front ends (Qt on Linux, Win32
// on Windows): which capture and algorithm library to load, help and
// version. No toolkit here, so every mistake is found before a toolkit
// starts: a mistyped option ends the program with exit code 2 and a message
// even where no display could be opened.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace program_options {

// Exit code for a command line the program cannot follow (as `wsq` uses).
constexpr int kUsageError = 2;

// An option that belongs to the toolkit (Qt's -platform, -style ...): known
// here only so that it is let through to the toolkit, never judged.
struct ToolkitOption {
    const char *name;  // without dashes
    bool takesValue;
};

struct Options {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // A library file or a folder that holds it (UTF-8); empty keeps the
    // normal search.
    std::string capture;
    std::string algorithm;
    // Help: the help text; Version: the version line; Error: what is wrong.
    std::string text;
    // --help-all: the help is to list the toolkit's own options too, which
    // only the toolkit can do. Only set when the front end has toolkit options.
    bool toolkitHelp = false;
};

// arguments[0] is the program. Options of the toolkit (one or two dashes,
// "-name value" or "-name=value") are skipped with their values.
Options Parse(const std::vector<std::string> &arguments, std::span<const ToolkitOption> toolkitOptions = {});

// The help text, its usage line naming `program` by its file name.
std::string HelpText(const std::string &program);

// Hands the chosen files or folders to the module loader. False, with *why
// naming the option and the path, when a path is neither a library file nor
// a folder that holds the library; nothing is chosen then.
bool ChooseLibraries(const Options &options, std::string *why);

}  // namespace program_options
