#include "ui/win32/template_reader.h"

#include "platform/dialog_template.h"
#include "res/dialog_resources.h"

namespace win32_ui {
namespace {

DialogFacts Read(const platform::DialogTemplate &t) {
    using namespace platform;
    DialogFacts d{t.id, t.caption, t.fontFace, t.pointSize, t.x, t.y, t.cx, t.cy,
                  (t.style & DS_MODALFRAME) != 0, (t.style & WS_MINIMIZEBOX) != 0, (t.style & WS_MAXIMIZEBOX) != 0,
                  (t.style & WS_SYSMENU) != 0, (t.style & WS_CAPTION) != 0, (t.style & WS_EX_APPWINDOW) != 0, {}};
    for (const ControlTemplate &c : t.controls) {
        Kind kind = Kind::Static;
        switch (c.kind) {
        case ControlKind::DefPushButton: kind = Kind::DefPushButton; break;
        case ControlKind::PushButton: kind = Kind::PushButton; break;
        case ControlKind::Static: kind = Kind::Static; break;
        case ControlKind::Edit: kind = Kind::Edit; break;
        case ControlKind::GroupBox: kind = Kind::GroupBox; break;
        }
        d.controls.push_back({c.id, kind, c.text, c.x, c.y, c.cx, c.cy,
                              (c.style & WS_TABSTOP) != 0, (c.style & SS_BLACKFRAME) != 0, (c.style & SS_SUNKEN) != 0,
                              (c.style & WS_EX_STATICEDGE) != 0, (c.style & SS_CENTERIMAGE) != 0,
                              (c.style & ES_READONLY) != 0, (c.style & ES_AUTOHSCROLL) != 0, (c.style & WS_BORDER) != 0,
                              c.accessibleName != nullptr ? c.accessibleName : ""});
    }
    return d;
}

}  // namespace

DialogFacts MainDialogFacts() { return Read(res::MainDialogTemplate()); }
DialogFacts AboutDialogFacts() { return Read(res::AboutDialogTemplate()); }

}  // namespace win32_ui
