// The program's resources: dialog templates 100 and 102, the string table,
// icon 128 and the version.
#pragma once

#include <QIcon>
#include <QImage>

#include <map>
#include <string>

#include "platform/dialog_template.h"

namespace res {

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_PYRANADEMO_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;
constexpr unsigned IDM_ABOUTBOX = 0x0010;

constexpr const char *kVersion = PYRANA_VERSION;  // from the build: 1.0.0.1

const platform::DialogTemplate &MainDialogTemplate();
const platform::DialogTemplate &AboutDialogTemplate();

// The string table. Empty when the id is not there.
std::string LoadString(int id);
// Tests change an entry to see how the dialog copes (e.g. an empty 101).
void SetString(int id, const std::string &text);

// Icon 128: a fingerprint motif drawn at 128, 96, 64, 48 and 32 pixels,
// 32 bits per pixel with alpha.
QImage IconImage(int size);
QIcon LoadIcon(int id);
constexpr int kIconSizes[] = {128, 96, 64, 48, 32};

// The operator's "How to use", as Markdown (res/how_to_use.md).
QString HowToUse();

}  // namespace res
