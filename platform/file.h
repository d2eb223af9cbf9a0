// Whole-file reading with no sharing, replacing a file once its successor is
// complete, and the drive-letter paths of the tool.
#pragma once

#include <cstddef>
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

// Moves the file `from` over `to`, replacing `to` when it exists, in one
// step (rename on POSIX; MoveFileExW with replace-existing and write-through
// on Windows, where rename refuses an existing target). Both must be in the
// same folder. False when the system refuses; `from` is then left in place.
bool RenameReplacing(const std::string &from, const std::string &to);

// The new contents of a file, written so that an existing file is never lost
// to a failed write, while refusing exactly what a plain open for writing
// (fopen "wb") would refuse:
//  - the file `path` finally names is found through any symbolic links (a
//    link stays a link and the file it points to gets the new contents; a
//    dangling link gets its target created, as the plain open would);
//  - an existing file the current user may not write, or a missing file in a
//    folder where the user may not create one, makes Open fail and nothing
//    is changed;
//  - the new contents go to a temporary file with a unique name beside the
//    target; Commit moves it over the target once complete and synced. The
//    replaced file keeps its permission bits (a new one gets 0666 less the
//    umask, as fopen gives), and the temporary file is removed on every
//    failure.
// Where a replacement could not be the same file the plain open would have
// left, the file is written in place instead, truncated then written, as the
// plain open does; the old bytes are then lost if a write fails part way:
//  - the folder does not let the user create the temporary file, but the
//    file itself is writable;
//  - the file is not a regular file (a device, a FIFO: written in place, and
//    a FIFO with no reader fails rather than waits);
//  - the file has more than one name (hard links), or its owner or group
//    cannot be given to the replacement.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;
    ~FileReplacement();  // an uncommitted temporary file is removed

    // False when the plain open would fail (missing folder, no rights...).
    bool Open(const std::string &path);
    // Appends all `n` bytes; false when the system refuses some of them.
    bool Write(const void *data, std::size_t n);
    // Flushes, closes and puts the new contents in place. False when any
    // write, the flush, the close or the replacement failed; a replaced file
    // is then unchanged.
    bool Commit();
    // True when Open chose to write the file in place.
    bool InPlace() const { return inPlace_; }

private:
    void Discard();

    std::string target_;     // the file finally named, links followed
    std::string temporary_;  // empty when writing in place
    bool inPlace_ = false;
    bool failed_ = false;
#if defined(_WIN32)
    void *handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Maps a Windows path on a drive to this system: on systems without drive
// letters drive D: is the folder ~/D, so "D:\\test.wsq" is ~/D/test.wsq.
// Paths without a drive letter are returned with '\\' turned into '/'.
std::string DrivePath(const std::string &windowsPath);

// The executable's file name without folder and extension ("PyranaDemo").
std::string ApplicationName();

}  // namespace platform
