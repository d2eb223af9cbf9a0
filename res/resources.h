// The program's resources for the Qt front end: icon 128 and the help text,
// beside the toolkit-free ones of res/dialog_resources.h.
#pragma once

#include <QIcon>
#include <QImage>

#include "platform/dialog_template.h"
#include "res/dialog_resources.h"

namespace res {

// Icon 128: a fingerprint motif drawn at 128, 96, 64, 48 and 32 pixels,
// 32 bits per pixel with alpha.
QImage IconImage(int size);
QIcon LoadIcon(int id);
constexpr int kIconSizes[] = {128, 96, 64, 48, 32};

// The operator's "How to use", as Markdown (res/how_to_use.md).
QString HowToUse();

}  // namespace res
