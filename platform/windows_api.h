// <windows.h> as the platform layer and its Windows tests include it: lean,
// and without the min/max macros that break std::min and std::max.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
