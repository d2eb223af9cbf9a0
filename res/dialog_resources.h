// The program's resources that need no toolkit, shared by both front ends:
// the ids, dialog templates 100 and 102, the string table and the version.
// The icon and the help text as the Qt front end uses them: res/resources.h.
#pragma once

#include <string>

// Declared only: the templates' style names are macros of <windows.h>, which
// the Win32 front end includes beside this header.
namespace platform {
struct DialogTemplate;
}

namespace res {

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_PYRANADEMO_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;
constexpr unsigned IDM_ABOUTBOX = 0x0010;

constexpr const char *kVersion = PYRANA_VERSION;  // from the build: 1.0.0.1

const platform::DialogTemplate &MainDialogTemplate();
const platform::DialogTemplate &AboutDialogTemplate();

// The string table. Empty when the id is not there. (Its name is a macro
// where <windows.h> was included first: declared under its own name.)
#pragma push_macro("LoadString")
#undef LoadString
std::string LoadString(int id);
#pragma pop_macro("LoadString")
// Tests change an entry to see how the dialog copes (e.g. an empty 101).
void SetString(int id, const std::string &text);

}  // namespace res
