// The operator's actions and the preview worker.
#pragma once

#include <chrono>
#include <string>

#include "platform/window.h"

namespace workflow {

// "初始化采集器": opens the device and the algorithm library, reports in the
// status line and starts the preview worker.
void DeviceInitialisation();

// The preview worker's thread procedure; the parameter is not used, the
// result is always 0.
unsigned PreviewWorker(void *parameter);

// Puts `text` into the edit control, replacing its text, with the last line in view.
void ShowPreviewQuality(platform::EditControl &edit, std::string text);

// Asks a running preview worker to stop and waits up to `timeout` for it.
// True when no worker is left running. Release and initialisation both stop
// the worker through here, with kWorkerExitLimit.
bool StopPreviewWorker(std::chrono::milliseconds timeout);

// The status line after an initialisation press whose earlier preview worker
// did not leave within kWorkerExitLimit (stuck in a device call).
constexpr const char *kDeviceNotAnswering = "采集器无响应!";

// "采集一幅图像": one shot of the three-shot test.
void ThreeShotTest();

// "保存数据": D:\test.wsq -> FP_Decompress -> D:\finger.bmp.
void SavedDataExport();

// Release of both libraries: stop request, the grace wait (skipped when
// `graceWait` is false), the worker stopped and joined, FP_End,
// LIVESCAN_Close, then unloading. Runs once in the process's life; later
// calls do nothing. A worker that has not left within five seconds (a hung
// device) keeps both libraries loaded.
void ReleaseComponents(bool graceWait);

// How long release gives a worker stuck in a library before it leaves the
// libraries loaded instead of unloading running code.
constexpr std::chrono::milliseconds kWorkerExitLimit{5000};
constexpr std::chrono::milliseconds kReleaseGrace{200};

// The fixed files of the export, in Windows form (see platform::DrivePath).
constexpr const char *kExportInput = "D:\\test.wsq";
constexpr const char *kExportOutput = "D:\\finger.bmp";
// What follows the file's bytes in the export's input buffer: zero bytes
// then the end-of-image marker, so a decoder stops inside the buffer.
constexpr std::size_t kExportGuardZeros = 65536;

}  // namespace workflow
