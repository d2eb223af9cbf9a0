// Dialog templates as data: one row per control, positions in dialog units.
#pragma once

#include <vector>

namespace platform {

enum class ControlKind { DefPushButton, PushButton, Static, Edit, GroupBox };

// Styles of the framework's controls that matter for how they look and act.
enum ControlStyle : unsigned {
    WS_TABSTOP = 1u << 0,
    SS_BLACKFRAME = 1u << 1,   // picture pane with a black frame
    SS_SUNKEN = 1u << 2,       // sunken border (status line)
    WS_EX_STATICEDGE = 1u << 3,
    SS_CENTERIMAGE = 1u << 4,  // text centred vertically
    ES_READONLY = 1u << 5,
    ES_AUTOHSCROLL = 1u << 6,
    WS_BORDER = 1u << 7,
    SS_LEFT = 1u << 8
};

enum DialogStyle : unsigned {
    DS_MODALFRAME = 1u << 0,
    WS_MINIMIZEBOX = 1u << 1,
    WS_MAXIMIZEBOX = 1u << 2,
    WS_SYSMENU = 1u << 3,
    WS_CAPTION = 1u << 4,
    WS_EX_APPWINDOW = 1u << 5
};

constexpr int IDC_STATIC = -1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char *text;  // UTF-8
    int x, y, cx, cy;  // dialog units
    unsigned style;
    const char *accessibleName;  // UTF-8; for screen readers and UI automation
};

struct DialogTemplate {
    int id;
    const char *caption;
    const char *fontFace;
    int pointSize;
    int x, y, cx, cy;
    unsigned style;
    std::vector<ControlTemplate> controls;  // template order = tab order
};

}  // namespace platform
