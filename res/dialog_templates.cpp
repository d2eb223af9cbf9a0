// Dialog templates 100 and 102: position and size of every control in
// dialog units, in template (= tab) order.
#include "res/resources.h"

namespace res {

using namespace platform;
using K = ControlKind;

const DialogTemplate &MainDialogTemplate() {
    static const DialogTemplate t{
        IDD_PYRANADEMO_DIALOG,
        "VessikMoltra功能测试程序",
        "宋体",
        9,
        0, 0, 597, 330,
        DS_MODALFRAME | WS_MINIMIZEBOX | WS_SYSMENU | WS_CAPTION | WS_EX_APPWINDOW,
        {
            {1, K::DefPushButton, "退出", 536, 245, 50, 14, WS_TABSTOP, "退出"},
            {1000, K::Static, "", 7, 297, 583, 26, SS_LEFT | SS_CENTERIMAGE | SS_SUNKEN, "状态"},
            {1002, K::Static, "", 11, 18, 205, 260, SS_BLACKFRAME, "视频预览图像"},
            {IDC_STATIC, K::GroupBox, "视频预览", 7, 7, 213, 287, 0, "视频预览"},
            {1001, K::PushButton, "初始化采集器", 354, 245, 50, 14, WS_TABSTOP, "初始化采集器"},
            {1003, K::Static, "", 226, 18, 117, 152, SS_BLACKFRAME, "图像1"},
            {IDC_STATIC, K::GroupBox, "图像采集", 224, 7, 366, 199, 0, "图像采集"},
            {1004, K::PushButton, "采集一幅图像", 415, 245, 50, 14, WS_TABSTOP, "采集一幅图像"},
            {1005, K::Static, "", 347, 18, 117, 152, SS_BLACKFRAME, "图像2"},
            {1006, K::Static, "", 468, 18, 117, 152, SS_BLACKFRAME, "图像3"},
            {1009, K::Edit, "", 11, 280, 205, 12, ES_READONLY | WS_EX_STATICEDGE | WS_TABSTOP, "预览图像质量"},
            {1010, K::Static, "", 226, 173, 117, 30, SS_LEFT | WS_EX_STATICEDGE, "图像1结果"},
            {1011, K::Static, "", 347, 173, 117, 30, SS_LEFT | WS_EX_STATICEDGE, "图像2结果"},
            {1012, K::Static, "", 468, 173, 117, 30, SS_LEFT | WS_EX_STATICEDGE, "图像3结果"},
            {IDC_STATIC, K::Static, "图像质量门限:", 234, 224, 53, 19, SS_LEFT | SS_CENTERIMAGE, "图像质量门限:"},
            {1013, K::Edit, "", 290, 226, 40, 14, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, "图像质量门限"},
            // 53 wide like the two labels beside it: at 51 the colon does not fit.
            {IDC_STATIC, K::Static, "比对质量门限:", 234, 244, 53, 16, SS_LEFT | SS_CENTERIMAGE, "比对质量门限:"},
            {1014, K::Edit, "", 290, 244, 40, 14, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, "比对质量门限"},
            {IDC_STATIC, K::Static, "压缩质量门限:", 234, 262, 53, 18, SS_LEFT | SS_CENTERIMAGE, "压缩质量门限:"},
            {1015, K::Edit, "", 290, 264, 40, 14, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, "压缩质量门限"},
            {IDC_STATIC, K::GroupBox, "阀值判断", 224, 209, 119, 85, 0, "阀值判断"},
            {1016, K::PushButton, "保存数据", 475, 245, 50, 14, WS_TABSTOP, "保存数据"},
            {IDC_STATIC, K::GroupBox, "操作", 347, 209, 243, 85, 0, "操作"},
        }};
    return t;
}

const DialogTemplate &AboutDialogTemplate() {
    static const DialogTemplate t{
        IDD_ABOUTBOX,
        "",
        "宋体",
        9,
        0, 0, 235, 55,
        DS_MODALFRAME | WS_SYSMENU | WS_CAPTION,
        {
            {IDC_STATIC, K::Static, "二代证指纹采集测试程序", 40, 10, 119, 8, SS_LEFT, "二代证指纹采集测试程序"},
            // The program's name and version as `PyranaDemo --version` prints them.
            {IDC_STATIC, K::Static, "PyranaDemo " PYRANA_VERSION, 40, 22, 119, 8, SS_LEFT, "PyranaDemo " PYRANA_VERSION},
            // One line: the holder and year only, so no word wraps onto a line of its own.
            {IDC_STATIC, K::Static, "(C) 2026 PyranaDemo 开发组", 40, 34, 119, 8, SS_LEFT, "版权"},
            {IDOK, K::DefPushButton, "确定", 178, 7, 50, 14, WS_TABSTOP, "确定"},
        }};
    return t;
}

}  // namespace res
