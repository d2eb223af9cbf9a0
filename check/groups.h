// The check groups, each in its own file.
#pragma once
#include "check/checks.h"
namespace check {
const std::vector<CheckInfo> &CaptureChecks();
const std::vector<CheckInfo> &LoadingChecks();
const std::vector<CheckInfo> &AlgorithmChecks();
const std::vector<CheckInfo> &ThreadChecks();
const std::vector<CheckInfo> &AccuracyChecks();
}  // namespace check
