/*
 * Classifies a library file from its first bytes as an ELF shared object, a PE DLL of a given
 * machine type, or neither. From the two classifications it decides whether a capture/algorithm
 * pair is checked natively, by the Windows checker for x64 or x86, or refused. InspectBinary reads
 * at most kHeadBytes from the file and hands them to InspectBinaryBytes. PlanPair inspects each
 * named file and gives an unnamed one its partner's kind before comparing them. FindWine then
 * finds the Wine program for a Windows runner when checking from Linux, trying PATH before fixed
 * folders under `root`.
 */
#include "check/binary_kind.h"

#include <filesystem>
#include <memory>

#include "check/text.h"

namespace check {
namespace {

// Little-endian reads; the caller must keep at + 1 (or at + 3) inside b.
unsigned Read16(const std::vector<unsigned char> &b, std::size_t at) { return b[at] | b[at + 1] << 8; }
// The top byte is widened to size_t before the shift: as an int, a byte of 0x80 or more shifted by
// 24 would overflow into the sign bit.
std::size_t Read32(const std::vector<unsigned char> &b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::size_t>(b[at + 3]) << 24;
}

// The PE header sits where the DOS header's e_lfanew says; a file that
// puts it further out than this is not one we check.
constexpr std::size_t kHeadBytes = 4096;

// True only for a regular file, after status follows symlinks, with the owner's execute bit set.
// Any error from status, such as a missing path, gives false instead of throwing.
bool Executable(const std::filesystem::path &p) {
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    return !ec && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
}

}  // namespace

const char *BinaryKindName(BinaryKind kind) {
    switch (kind) {
    case BinaryKind::Missing: return "missing";
    case BinaryKind::Unknown: return "neither a shared object nor a DLL";
    case BinaryKind::Elf: return "shared object";
    case BinaryKind::PeX64: return "x64 DLL";
    case BinaryKind::PeX86: return "x86 DLL";
    case BinaryKind::PeOther: return "DLL for another machine";
    }
    return "?";
}

// Tests run in order: ELF magic, then MZ, then the PE signature. The two failing branches leave
// kind Unknown with an error, and machine is set only for a PE.
BinaryInfo InspectBinaryBytes(const std::vector<unsigned char> &head) {
    BinaryInfo info;
    info.kind = BinaryKind::Unknown;
    if (head.size() >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        info.kind = BinaryKind::Elf;
        return info;
    }
    // 0x40 bytes are required so that the 4-byte offset read at 0x3C lies inside head.
    if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') {
        info.error = "not a shared object or a DLL (no ELF or MZ header)";
        return info;
    }
    const std::size_t pe = Read32(head, 0x3C);
    // pe > size is tested first so the subtraction cannot wrap. The 24 bytes from pe cover the
    // 4-byte signature and the 20 bytes after it, which hold the 2-byte Machine at pe + 4.
    // Example: an offset of 0x80 in a 4096-byte head reads "PE\0\0" at 0x80 to 0x83 and Machine at
    // 0x84.
    if (pe > head.size() || head.size() - pe < 24 || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 ||
        head[pe + 3] != 0) {
        info.error = "an MZ file without a PE header";
        return info;
    }
    info.machine = Read16(head, pe + 4);
    // Any Machine value other than the two named here is PeOther, which PlanPair refuses.
    info.kind = info.machine == 0x8664 ? BinaryKind::PeX64 : info.machine == 0x14c ? BinaryKind::PeX86 : BinaryKind::PeOther;
    return info;
}

// kind stays Missing, BinaryInfo's default, only when the file cannot be opened.
BinaryInfo InspectBinary(const std::string &file) {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(OpenFile(file, "rb"), &std::fclose);
    if (!f) {
        BinaryInfo info;
        info.error = "cannot be opened";
        return info;
    }
    std::vector<unsigned char> head(kHeadBytes);
    // Shrinks the buffer to the bytes actually read, so a file shorter than kHeadBytes meets
    // InspectBinaryBytes' size checks at its real length.
    head.resize(std::fread(head.data(), 1, head.size(), f.get()));
    return InspectBinaryBytes(head);
}

PairPlan PlanPair(const std::string &capture, const std::string &algorithm) {
    PairPlan plan;
    BinaryKind kinds[2] = {BinaryKind::Elf, BinaryKind::Elf};
    const std::string *files[2] = {&capture, &algorithm};
    const char *roles[2] = {"capture", "algorithm"};
    for (int i = 0; i < 2; ++i) {
        // An empty name is not inspected; its kind is copied from the partner below.
        if (files[i]->empty()) continue;
        const BinaryInfo info = InspectBinary(*files[i]);
        // A file that cannot be read or is not a library is the loading
        // check's finding, on the native side.
        kinds[i] = info.kind == BinaryKind::Missing || info.kind == BinaryKind::Unknown ? BinaryKind::Elf : info.kind;
        // PeOther stops the plan at once, before the other file is looked at.
        if (info.kind == BinaryKind::PeOther) {
            char machine[16];
            std::snprintf(machine, sizeof machine, "0x%04X", info.machine);
            plan.runner = PairPlan::Refused;
            plan.error = std::string("the ") + roles[i] + " library " + *files[i] + " is a DLL for machine type " + machine +
                         "; only x64 and x86 DLLs can be checked";
            return plan;
        }
    }
    // A library not given is the default of whichever checker runs (ours,
    // beside it: the .so here, the DLL of the same machine beside the Windows
    // checker), and is not under test: it takes the other one's kind.
    if (capture.empty()) kinds[0] = kinds[1];
    if (algorithm.empty()) kinds[1] = kinds[0];
    const auto isPe = [](BinaryKind k) { return k == BinaryKind::PeX64 || k == BinaryKind::PeX86; };
    // Refused when one side is PE and the other is not, or both are PE for different machines,
    // e.g. a .so capture beside an x86 DLL algorithm.
    if (isPe(kinds[0]) != isPe(kinds[1]) || (isPe(kinds[0]) && kinds[0] != kinds[1])) {
        plan.runner = PairPlan::Refused;
        plan.error = std::string("the capture library ") + capture + " is " + (isPe(kinds[0]) ? "an " : "a ") + BinaryKindName(kinds[0]) +
                     " and the algorithm library " + algorithm + " " + (isPe(kinds[1]) ? "an " : "a ") + BinaryKindName(kinds[1]) +
                     ": one process cannot load both; check a pair of the same kind (both .dll of one machine type, or both .so)";
        return plan;
    }
    // After the check above, PE kinds are equal on both sides, so either test picks the same
    // runner; two Elf kinds leave Native.
    if (kinds[0] == BinaryKind::PeX64 || kinds[1] == BinaryKind::PeX64) plan.runner = PairPlan::WindowsX64;
    else if (kinds[0] == BinaryKind::PeX86 || kinds[1] == BinaryKind::PeX86) plan.runner = PairPlan::WindowsX86;
    return plan;
}

// PATH entries are used as given, while the fixed fallback folders are prefixed with root.
std::string FindWine(PairPlan::Runner runner, const std::string &path, std::string &error, const std::string &root) {
    std::string wine;
    // `<=` lets the piece after the last ':' be tried, and also a PATH with no ':' at all.
    // Example: "/opt/bin::bin:/usr/bin" tries /opt/bin/wine, skips "" and "bin", then tries
    // /usr/bin/wine.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        // Only absolute folders: the working directory is no place to find programs in.
        if (!dir.empty() && dir[0] == '/' && Executable(std::filesystem::path(dir) / "wine")) {
            wine = (std::filesystem::path(dir) / "wine").string();
            break;
        }
        start = end + 1;
    }
    // Debian's own folder, when wine is not on PATH.
    if (wine.empty()) {
        // wine64 is taken before wine when both exist.
        for (const char *candidate : {"/usr/lib/wine/wine64", "/usr/lib/wine/wine"})
            if (Executable(root + candidate)) {
                wine = root + candidate;
                break;
            }
    }
    if (wine.empty()) {
        error = "checking a Windows DLL from Linux needs Wine, which is not installed: install Debian's wine and wine64 packages "
                "(apt install wine wine64)";
        return {};
    }
    // Only the x86 runner needs the 32-bit parts; any one of the three places below is taken as
    // enough.
    if (runner == PairPlan::WindowsX86) {
        // Debian's 32-bit Wine (wine32:i386) puts its loader and its 32-bit ntdll here.
        const bool have32 = Executable(root + "/usr/lib/wine/wine") ||
                            std::filesystem::exists(root + "/usr/lib/i386-linux-gnu/wine/i386-windows/ntdll.dll") ||
                            std::filesystem::exists(root + "/usr/lib/i386-linux-gnu/wine/ntdll.dll.so");
        if (!have32) {
            error = "checking an x86 (32-bit) DLL needs 32-bit Wine, which is not installed: install Debian's wine32:i386 package "
                    "(dpkg --add-architecture i386 && apt update && apt install wine32:i386)";
            return {};
        }
    }
    return wine;
}

}  // namespace check
