// Whole-file reading with no sharing, and the drive-letter paths of the tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class ReadResult {
    Ok,
    CannotOpen,  // missing, no rights, held by another program, or not a regular file
    ShortRead,   // fewer bytes than the file's length arrived
    SystemError  // the system failed while measuring or reading (see `error`)
};

// Opens an existing file for reading only, shared with no other program: an
// exclusive, non-blocking advisory lock that fails when another process
// holds one (on Windows a share mode of none). Reads the whole file in one
// read into `data` (exactly the file's length, followed by `reserveAfter`
// extra zeroed bytes the caller may use as a guard).
// Only a regular file is read. A FIFO, device, socket or folder at `path` is
// CannotOpen, and opening never waits: a FIFO with no writer would otherwise
// hold the caller (the dialog's thread) for ever.
ReadResult ReadWholeFile(const std::string &path, std::vector<std::uint8_t> &data, std::size_t &length,
                         std::size_t reserveAfter, std::string &error);

// Maps a Windows path on a drive to this system: on systems without drive
// letters drive D: is the folder ~/D, so "D:\\test.wsq" is ~/D/test.wsq.
// Paths without a drive letter are returned with '\\' turned into '/'.
std::string DrivePath(const std::string &windowsPath);

// The executable's file name without folder and extension ("PyranaDemo").
std::string ApplicationName();

}  // namespace platform
