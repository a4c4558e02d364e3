// Files named by device path, and the atomic replacement of a whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmv::platform {

// An open file. Moves, never copies; closes itself.
class File {
public:
    // Read: an existing file, read only. CreateAlways: created or emptied, read and write.
    // ReadWrite: read and write, created when missing, its content kept. (A file made only
    // where its name is free is CreateFileExclusively's.)
    enum class Mode { Read, CreateAlways, ReadWrite };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Only a regular file opens: a folder, a FIFO or a device counts as missing, and the
    // open itself never waits (for a FIFO's writer, say). Open takes a device path,
    // OpenHost a host path.
    static File Open(std::u16string_view devicePath, Mode mode);
    static File OpenHost(const std::string& hostPath, Mode mode);

    bool IsOpen() const { return fd_ >= 0; }
    // Bytes read, 0 at the end, -1 on error.
    int64_t Read(void* buffer, size_t bytes);
    // Reads until `bytes` came or the file ends; the count that came.
    size_t ReadFully(void* buffer, size_t bytes);
    // One write call of all the bytes; false when not all were written.
    bool Write(const void* data, size_t bytes);
    bool Seek(int64_t offset);
    int64_t Size() const;
    bool Flush();
    void Close();

private:
    int fd_ = -1;
};

// A regular file; a FIFO, a device or a folder is not one.
bool FileExists(std::u16string_view devicePath);
bool FolderExists(std::u16string_view devicePath);
// Moves a file to a new device path; false, with both left as they are, when the target
// exists already or the move is not possible.
bool MoveFile(std::u16string_view fromDevicePath, std::u16string_view toDevicePath);
// Deletes a file (never a folder); false when there was none or it could not be deleted.
bool DeleteFile(std::u16string_view devicePath);
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& hostPath);

// Writes a temporary file beside the target, syncs it, and renames it into place, so that
// the target is always either the old or the new content, whole. Creates missing folders.
bool ReplaceFileAtomically(const std::string& hostPath, const void* data, size_t bytes);

// Creates the file only when the name is free, and never half: the content goes to a
// temporary file beside it first and is moved into place only if the name is still free
// then. False, with anything already there untouched, when the name is taken or the
// writing fails. On a file system that can do neither an exclusive rename nor a hard link
// (FAT) the file is created exclusively and written in place; a write that fails there
// deletes it again.
bool CreateFileExclusively(const std::string& hostPath, const void* data, size_t bytes);

// Opens a regular file for appending, created when missing, and holds an exclusive lock
// on it for as long as the descriptor stays open; its content is emptied only once the
// lock is ours (or the file system has no locks). -1, with the file left as it is, when
// another process holds the lock or the name is not a regular file.
int CreateLockedFile(const std::string& hostPath);

// Creates the host folder and its parents (mode 0700 when `privateFolder`).
bool MakeFolders(const std::string& hostPath, bool privateFolder = false);

}  // namespace qmv::platform
