/*
 * Turns a DialogFacts description into an in-memory extended dialog template: a DLGTEMPLATEEX
 * header followed by one DLGITEMTEMPLATEEX per control. ControlStyle and ControlExStyle map each
 * control's flags to window styles, and ClassAtom picks its predefined class. Writer appends the
 * fields as raw bytes and pads to a DWORD boundary before each item. The bytes come back as
 * DWORDs, so the buffer itself starts DWORD-aligned.
 */
#include "ui/win32/dialog_builder.h"

#include <cstring>
#include <string>

#include "ui/win32/win32_text.h"

namespace win32_ui {
namespace {

// Appends to a byte image of the template; aligned as DLGTEMPLATEEX asks.
class Writer {
public:
    // Each field is written in the machine's byte order, its size taken from the parameter's type.
    void Word(WORD w) { Raw(&w, sizeof w); }
    void Dword(DWORD d) { Raw(&d, sizeof d); }
    void Short(short s) { Raw(&s, sizeof s); }
    void Byte(BYTE b) { Raw(&b, 1); }
    // Converted from UTF-8 and written with its terminating null. On Windows wchar_t is two bytes,
    // the UTF-16 a template holds.
    void Text(const std::string &utf8) {
        const std::wstring w = Wide(utf8);
        Raw(w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    }
    void AlignDword() {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    // Pads to a multiple of 4 before copying: 58 bytes become 60, that is 15 DWORDs.
    std::vector<DWORD> Result() {
        AlignDword();
        std::vector<DWORD> out(bytes_.size() / 4);
        std::memcpy(out.data(), bytes_.data(), bytes_.size());
        return out;
    }

private:
    void Raw(const void *data, std::size_t size) {
        const auto *p = static_cast<const unsigned char *>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    std::vector<unsigned char> bytes_;
};

// The system's predefined control classes, by atom.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;

// Buttons and group boxes share the button class; the last return only covers values outside the
// enum.
WORD ClassAtom(Kind kind) {
    switch (kind) {
    case Kind::DefPushButton:
    case Kind::PushButton:
    case Kind::GroupBox: return kButtonAtom;
    case Kind::Edit: return kEditAtom;
    case Kind::Static: return kStaticAtom;
    }
    return kStaticAtom;
}

}  // namespace

DWORD ControlStyle(const ControlFacts &c) {
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (c.tabStop) style |= WS_TABSTOP;
    switch (c.kind) {
    case Kind::DefPushButton: style |= BS_DEFPUSHBUTTON; break;
    case Kind::PushButton: style |= BS_PUSHBUTTON; break;
    case Kind::GroupBox: style |= BS_GROUPBOX; break;
    case Kind::Edit:
        style |= ES_LEFT;
        if (c.readOnly) style |= ES_READONLY;
        if (c.autoHScroll) style |= ES_AUTOHSCROLL;
        if (c.border) style |= WS_BORDER;
        if (c.multiline) style |= ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL;
        break;
    case Kind::Static:
        // A black-frame static is an empty pane; any other static is left-aligned text.
        style |= c.blackFrame ? SS_BLACKFRAME : SS_LEFT;
        if (c.centreVertically) style |= SS_CENTERIMAGE;
        if (c.sunken) style |= SS_SUNKEN;
        break;
    }
    return style;
}

DWORD ControlExStyle(const ControlFacts &c) { return c.staticEdge ? WS_EX_STATICEDGE : 0; }

std::vector<DWORD> BuildDialogTemplate(const DialogFacts &d) {
    // DS_SETFONT is always set because the header below always carries the point size, weight,
    // italic, charset and face fields.
    DWORD style = WS_POPUP | DS_SETFONT | DS_CENTER;
    if (d.modalFrame) style |= DS_MODALFRAME;
    if (d.caption_) style |= WS_CAPTION;
    if (d.systemMenu) style |= WS_SYSMENU;
    if (d.minimiseBox) style |= WS_MINIMIZEBOX;
    if (d.maximiseBox) style |= WS_MAXIMIZEBOX;
    Writer w;
    w.Word(1);       // dlgVer
    w.Word(0xFFFF);  // signature: the extended template
    w.Dword(0);      // helpID
    w.Dword(d.appWindow ? WS_EX_APPWINDOW : 0);
    w.Dword(style);
    // The count is a WORD and the coordinates are shorts in dialog units; larger values wrap.
    w.Word(static_cast<WORD>(d.controls.size()));
    w.Short(static_cast<short>(d.x));
    w.Short(static_cast<short>(d.y));
    w.Short(static_cast<short>(d.cx));
    w.Short(static_cast<short>(d.cy));
    w.Word(0);  // no menu
    w.Word(0);  // the standard dialog class
    w.Text(d.caption);
    w.Word(static_cast<WORD>(d.pointSize));
    w.Word(FW_NORMAL);
    w.Byte(FALSE);            // not italic
    w.Byte(DEFAULT_CHARSET);  // default character set
    w.Text(d.fontFace);
    for (const ControlFacts &c : d.controls) {
        // Every item must begin on a DWORD boundary, and the text before it may end anywhere.
        w.AlignDword();
        w.Dword(0);  // helpID
        w.Dword(ControlExStyle(c));
        w.Dword(ControlStyle(c));
        w.Short(static_cast<short>(c.x));
        w.Short(static_cast<short>(c.y));
        w.Short(static_cast<short>(c.cx));
        w.Short(static_cast<short>(c.cy));
        w.Dword(static_cast<DWORD>(c.id));  // IDC_STATIC (-1) as 0xFFFFFFFF
        // 0xFFFF followed by an atom names the class by ordinal rather than by a string.
        w.Word(0xFFFF);
        w.Word(ClassAtom(c.kind));
        // A pane has no text to show; its window text is its name, which is
        // what a screen reader and UI Automation announce for it.
        w.Text(c.blackFrame ? c.accessibleName : c.text);
        w.Word(0);  // no creation data
    }
    return w.Result();
}

}  // namespace win32_ui
