// What a library file is, from its first bytes: an ELF shared object for a
// native check, or a Windows DLL (PE) for the Windows checker of its
// machine type, run directly on Windows or under Wine from Linux.
#pragma once

#include <string>
#include <vector>

namespace check {

enum class BinaryKind { Missing, Unknown, Elf, PeX64, PeX86, PeOther };

struct BinaryInfo {
    BinaryKind kind = BinaryKind::Missing;
    unsigned machine = 0;  // the PE header's Machine field
    std::string error;     // why it is Missing or Unknown
};

BinaryInfo InspectBinary(const std::string &file);
// From the file's first bytes (at least the PE header's, when there is one).
BinaryInfo InspectBinaryBytes(const std::vector<unsigned char> &head);
const char *BinaryKindName(BinaryKind kind);

// How a pair is checked: natively, or by the Windows checker for x64 or x86.
// A pair that no one process could load (a .so beside a .dll, an x64 DLL
// beside an x86 one, a DLL for another machine) is refused with `error`.
struct PairPlan {
    enum Runner { Native, WindowsX64, WindowsX86, Refused } runner = Native;
    std::string error;
};
// `capture`/`algorithm` empty: that library is not under test, and the
// checker that runs uses its own default beside it.
PairPlan PlanPair(const std::string &capture, const std::string &algorithm);

// From Linux: the Wine program that runs `runner`'s checker; empty with
// `error` naming the Debian package to install when there is none.
// `path` is $PATH; `root` prefixes the fixed places looked at (tests).
std::string FindWine(PairPlan::Runner runner, const std::string &path, std::string &error, const std::string &root = "");

}  // namespace check
