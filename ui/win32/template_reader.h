// The dialog templates of res/ read into plain facts about each control,
// in a file that does not see <windows.h>: the templates' style names
// (WS_TABSTOP, SS_BLACKFRAME ...) are the system's macros there. The
// builder (dialog_builder.cpp) turns these facts into the system's styles.
#pragma once

#include <string>
#include <vector>

namespace win32_ui {

enum class Kind { DefPushButton, PushButton, Static, Edit, GroupBox };

struct ControlFacts {
    int id;
    Kind kind;
    std::string text;  // UTF-8
    int x, y, cx, cy;  // dialog units
    bool tabStop, blackFrame, sunken, staticEdge, centreVertically, readOnly, autoHScroll, border;
    std::string accessibleName;
    bool multiline = false;  // only the help window's text
};

struct DialogFacts {
    int id;
    std::string caption, fontFace;
    int pointSize;
    int x, y, cx, cy;
    bool modalFrame, minimiseBox, maximiseBox, systemMenu, caption_, appWindow;
    std::vector<ControlFacts> controls;  // template order = tab order
};

DialogFacts MainDialogFacts();
DialogFacts AboutDialogFacts();

}  // namespace win32_ui
