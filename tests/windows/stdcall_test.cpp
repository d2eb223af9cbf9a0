// 32-bit Windows: the contract's entry points are __stdcall, so the callee
// removes its arguments from the stack. A library built with the caller-
// cleans convention would work by accident in most callers and corrupt the
// stack in others; this program calls entry points of both DLLs with their
// arguments pushed by hand and measures the stack pointer after the return.
//
//   stdcall_test            0 when every call cleaned its own arguments
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "components/algorithm_library.h"
#include "components/capture_library.h"

#if !defined(_WIN32) || defined(_WIN64) || !(defined(__i386__) || defined(_M_IX86))
#error "stdcall_test is for 32-bit x86 Windows only"
#endif

namespace {

// Pushes `count` 32-bit arguments (the last one first, as C does), calls
// `entry` and returns how far the stack pointer moved across the call
// (0 when the callee removed its arguments, -4 * count when it did not).
// The stack is 16-byte aligned at the call, as GCC's code expects.
int CallAndMeasure(void *entry, const std::uint32_t *args, std::uint32_t count, int &result) {
    int moved = 0;
    void *target = entry;
    const std::uint32_t *argsIn = args;
    std::uint32_t n = count;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"       // the caller's stack pointer, restored at the end
        "leal 0(,%%ecx,4), %%edx\n\t"
        "subl %%edx, %%esp\n\t"
        "andl $-16, %%esp\n\t"
        "addl %%edx, %%esp\n\t"       // after the pushes the stack is 16-byte aligned
        "movl %%esp, %%edx\n\t"       // the stack pointer before the arguments
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "pushl -4(%%edi,%%ecx,4)\n\t"
        "decl %%ecx\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "movl %%ebx, %%eax\n\t"
        "movl %%edx, %%ebx\n\t"       // callee-saved: survives the call
        "call *%%eax\n\t"
        "movl %%esp, %%edx\n\t"
        "subl %%ebx, %%edx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=&a"(result), "=&d"(moved), "+b"(target), "+D"(argsIn), "+c"(n)
        :
        : "esi", "memory", "cc");
    return moved;
}

std::uint32_t Arg(const void *p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

int failures = 0;

void Check(HMODULE module, const char *name, std::vector<std::uint32_t> args) {
    void *entry = reinterpret_cast<void *>(::GetProcAddress(module, name));
    if (entry == nullptr) {
        std::printf("FAIL %s: not exported under its plain name\n", name);
        ++failures;
        return;
    }
    int result = 0;
    const int moved = CallAndMeasure(entry, args.data(), static_cast<std::uint32_t>(args.size()), result);
    if (moved != 0) {
        std::printf("FAIL %s(%zu arguments): stack pointer moved by %d bytes, the callee did not clean up\n", name,
                    args.size(), moved);
        ++failures;
    } else {
        std::printf("ok   %s(%zu arguments): callee cleaned the stack, result %d\n", name, args.size(), result);
    }
}

// The measurement itself, on two functions of known convention.
extern "C" int __cdecl CallerCleans(int a, int b) { return a + b; }
extern "C" int __stdcall CalleeCleans(int a, int b) { return a + b; }

bool MeasurementWorks() {
    const std::uint32_t args[] = {2, 3};
    int result = 0;
    const int cdeclMoved = CallAndMeasure(reinterpret_cast<void *>(&CallerCleans), args, 2, result);
    if (cdeclMoved != -8 || result != 5) {
        std::printf("FAIL: a caller-cleans function moved the stack by %d (expected -8), result %d\n", cdeclMoved,
                    result);
        return false;
    }
    const int stdcallMoved = CallAndMeasure(reinterpret_cast<void *>(&CalleeCleans), args, 2, result);
    if (stdcallMoved != 0 || result != 5) {
        std::printf("FAIL: a callee-cleans function moved the stack by %d (expected 0), result %d\n", stdcallMoved,
                    result);
        return false;
    }
    return true;
}

}  // namespace

int main() {
    if (!MeasurementWorks()) return 1;
    const HMODULE cap = ::LoadLibraryA("ID_FprCap.dll");
    const HMODULE fpr = ::LoadLibraryA("ID_Fpr.dll");
    if (cap == nullptr || fpr == nullptr) {
        std::printf("FAIL: ID_FprCap.dll or ID_Fpr.dll not found beside the program\n");
        return 1;
    }
    std::vector<unsigned char> desc(CAPTURE_DESC_BYTES), image(IMAGE_BYTES), text(1024), record(FEATURE_BYTES),
        compressed(COMPRESSED_BYTES), out(110592);
    unsigned char quality = 0;
    unsigned char version[4] = {};
    int bright = 0;
    float score = 0;

    // Entry points with one to seven arguments: a caller-cleans build moves
    // the stack by four bytes per argument.
    Check(cap, "LIVESCAN_GetDesc", {Arg(desc.data())});
    Check(cap, "LIVESCAN_Init", {});
    Check(cap, "LIVESCAN_BeginCapture", {0});
    Check(cap, "LIVESCAN_GetFPRawData", {0, Arg(image.data())});
    Check(cap, "LIVESCAN_EndCapture", {0});
    Check(cap, "LIVESCAN_GetBright", {0, Arg(&bright)});
    Check(cap, "LIVESCAN_SetCaptWindow", {0, 0, 0, IMAGE_WIDTH, IMAGE_HEIGHT});
    Check(cap, "LIVESCAN_GetErrorInfo", {static_cast<std::uint32_t>(-1), Arg(text.data())});
    Check(fpr, "FP_Begin", {});
    Check(fpr, "FP_GetVersion", {Arg(version)});
    Check(fpr, "FP_GetQualityScore", {Arg(image.data()), Arg(&quality)});
    Check(fpr, "FP_FeatureExtract", {7, 99, Arg(image.data()), Arg(record.data())});
    Check(fpr, "FP_FeatureMatch", {Arg(record.data()), Arg(record.data()), Arg(&score)});
    Check(fpr, "FP_Compress", {7, 1, 99, Arg(image.data()), 5, Arg(compressed.data()), Arg(text.data())});
    Check(fpr, "FP_Decompress", {Arg(compressed.data()), Arg(out.data()), Arg(text.data())});
    Check(fpr, "FP_End", {});
    Check(cap, "LIVESCAN_Close", {});
    ::FreeLibrary(fpr);
    ::FreeLibrary(cap);
    return failures == 0 ? 0 : 1;
}
