// A DLL whose DllMain crashes or hangs when PYRANA_DLLMAIN_FAULT says so
// ("crash", "hang"); otherwise it loads and exports one entry point.
#include <windows.h>

#include <cstring>

#include "components/capture_library.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char fault[16] = "";
        GetEnvironmentVariableA("PYRANA_DLLMAIN_FAULT", fault, sizeof fault);
        if (std::strcmp(fault, "crash") == 0) *static_cast<volatile int *>(nullptr) = 1;
        if (std::strcmp(fault, "hang") == 0) Sleep(INFINITE);
    }
    return TRUE;
}

extern "C" __declspec(dllexport) int PYRANA_CALL LIVESCAN_GetVersion(void) { return 7; }
