// A dialog template in memory (DLGTEMPLATEEX) made from the facts of one of
// res/'s templates, for DialogBoxIndirectParamW: the system then makes the
// real dialog and its standard controls, lays them out in dialog units of
// the template's font and scales them with the monitor's DPI.
#pragma once

#include <vector>

#include "platform/windows_api.h"
#include "ui/win32/template_reader.h"

namespace win32_ui {

// DWORD-aligned, as the system wants the template.
std::vector<DWORD> BuildDialogTemplate(const DialogFacts &dialog);

// The system's window style and extended style of one control.
DWORD ControlStyle(const ControlFacts &control);
DWORD ControlExStyle(const ControlFacts &control);

}  // namespace win32_ui
