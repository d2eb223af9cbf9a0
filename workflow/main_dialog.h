// What the workflow needs of the main dialog, without any toolkit: the form
// (refresh and read), the picture panes by control id, the preview-quality
// edit control, and a message box. The dialog implements it; tests use a
// headless double.
#pragma once

#include <string>

#include "platform/window.h"
#include "workflow/test_state.h"

namespace workflow {

// Control ids of the main dialog.
enum ControlId {
    IDC_STATUS = 1000,
    IDC_INITIALISE = 1001,
    IDC_PREVIEW_PANE = 1002,
    IDC_SHOT1_PANE = 1003,
    IDC_CAPTURE = 1004,
    IDC_SHOT2_PANE = 1005,
    IDC_SHOT3_PANE = 1006,
    IDC_PREVIEW_QUALITY = 1009,
    IDC_SHOT1_TEXT = 1010,
    IDC_SHOT2_TEXT = 1011,
    IDC_SHOT3_TEXT = 1012,
    IDC_IMAGE_QUALITY_LIMIT = 1013,
    IDC_MATCH_QUALITY_LIMIT = 1014,
    IDC_COMPRESSION_QUALITY_LIMIT = 1015,
    IDC_SAVE_DATA = 1016
};

class MainDialog {
public:
    virtual ~MainDialog() = default;
    virtual FormTexts &Form() = 0;
    // false: refresh the controls from the form; true: read them into it.
    virtual bool UpdateData(bool saveAndValidate) = 0;
    // A picture pane by control id, looked up anew on every use; null if none.
    virtual platform::Window *GetPane(int id) = 0;
    virtual platform::EditControl &PreviewQualityEdit() = 0;
    // One OK button, no icon, the application's name as caption; returns
    // when the operator has closed it.
    virtual int MessageBox(const std::string &text) = 0;
};

}  // namespace workflow
