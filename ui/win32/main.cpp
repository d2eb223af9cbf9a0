// PyranaDemo for Windows: the options, then the main dialog, modally; when
// the dialog ends, the program ends.
#include "platform/windows_api.h"

#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "ui/shared/program_options.h"
#include "ui/win32/pyrana_demo_dlg.h"
#include "ui/win32/win32_text.h"

namespace {

// Writes `text` where the operator who started the program reads it: the
// standard stream it was given (a pipe, a file, a console), else the
// console it was started from, else a message box.
void Tell(const std::string &text, bool error) {
    HANDLE stream = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    if (stream != nullptr && stream != INVALID_HANDLE_VALUE && GetFileType(stream) != FILE_TYPE_UNKNOWN) {
        if (GetConsoleMode(stream, &mode)) {
            const std::wstring wide = win32_ui::Wide(text);
            WriteConsoleW(stream, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
        } else {
            WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        }
        return;
    }
    // A GUI program has no console of its own; the one of the command
    // prompt it was started from takes the text.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (console != INVALID_HANDLE_VALUE) {
            const std::wstring wide = win32_ui::Wide("\r\n" + text);
            WriteConsoleW(console, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
            CloseHandle(console);
            FreeConsole();
            return;
        }
        FreeConsole();
    }
    MessageBoxW(nullptr, win32_ui::Wide(text).c_str(), win32_ui::ApplicationName().c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::vector<std::string> Arguments() {
    int count = 0;
    std::vector<std::string> arguments;
    if (LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) arguments.push_back(win32_ui::Narrow(argv[i]));
        LocalFree(argv);
    }
    return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const program_options::Options options = program_options::Parse(Arguments());
    std::string why;
    switch (options.action) {
    case program_options::Options::Action::Help:
    case program_options::Options::Action::Version:
        Tell(options.text, false);
        return 0;
    case program_options::Options::Action::Error:
        why = options.text;
        break;
    case program_options::Options::Action::Run:
        if (program_options::ChooseLibraries(options, &why)) {
            // COM on the dialog's thread, for the accessibility annotations
            // the verdicts give the result texts.
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            CPyranaDemoDlg dlg;
            dlg.DoModal();
            return 0;
        }
        break;
    }
    Tell("PyranaDemo: " + why + "\nTry 'PyranaDemo --help'.\n", true);
    return program_options::kUsageError;
}
