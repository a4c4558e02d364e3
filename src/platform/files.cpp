#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/paths.h"

namespace qmv::platform {

namespace {

// The folder part of a host path ("" when it has none, "/" for a file in the root).
std::string ParentFolder(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return hostPath.substr(0, slash);
}

bool WriteAll(int fd, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        ssize_t n = ::write(fd, p, bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// Makes a folder's entries (a rename into it) durable. Some file systems cannot sync a
// folder and say so with EINVAL; there is nothing more to do on those.
bool SyncFolder(const std::string& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File File::Open(std::u16string_view devicePath, Mode mode) {
    std::string host = HostPath(devicePath);
    if (host.empty()) return File();
    return OpenHost(host, mode);
}

File File::OpenHost(const std::string& hostPath, Mode mode) {
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case Mode::Read: flags |= O_RDONLY; break;
        case Mode::CreateAlways: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case Mode::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    }
    File file;
    do {
        file.fd_ = ::open(hostPath.c_str(), flags, 0666);
    } while (file.fd_ < 0 && errno == EINTR);
    if (file.fd_ >= 0) {
        // A folder opens for reading too, and a FIFO or a device opens at once without
        // O_NONBLOCK's wait; none of them is a file.
        struct stat info {};
        if (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode)) file.Close();
    }
    // Reads of a regular file never wait anyway; the flag goes so that nothing else sees it.
    if (file.fd_ >= 0) ::fcntl(file.fd_, F_SETFL, ::fcntl(file.fd_, F_GETFL) & ~O_NONBLOCK);
    return file;
}

int64_t File::Read(void* buffer, size_t bytes) {
    if (fd_ < 0) return -1;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, bytes);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

size_t File::ReadFully(void* buffer, size_t bytes) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        int64_t n = Read(p + done, bytes - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool File::Write(const void* data, size_t bytes) {
    if (fd_ < 0) return false;
    return WriteAll(fd_, data, bytes);
}

bool File::Seek(int64_t offset) {
    if (fd_ < 0 || offset < 0) return false;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

int64_t File::Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
    return info.st_size;
}

bool File::Flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

void File::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool MoveFile(std::u16string_view fromDevicePath, std::u16string_view toDevicePath) {
    std::string from = HostPath(fromDevicePath);
    std::string to = HostPath(toDevicePath);
    if (from.empty() || to.empty()) return false;
    // A hard link never replaces an existing target; the old name goes once the new one is there.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool DeleteFile(std::u16string_view devicePath) {
    std::string host = HostPath(devicePath);
    struct stat info {};
    if (host.empty() || ::lstat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return ::unlink(host.c_str()) == 0;
}

bool FileExists(std::u16string_view devicePath) {
    std::string host = HostPath(devicePath);
    struct stat info {};
    return !host.empty() && ::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(std::u16string_view devicePath) {
    std::string host = HostPath(devicePath);
    struct stat info {};
    return !host.empty() && ::stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& hostPath) {
    File file = File::OpenHost(hostPath, File::Mode::Read);
    if (!file.IsOpen()) return std::nullopt;
    std::vector<uint8_t> data;
    int64_t size = file.Size();
    if (size > 0) data.reserve(static_cast<size_t>(size));
    uint8_t chunk[16384];
    for (;;) {
        int64_t n = file.Read(chunk, sizeof chunk);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
    }
    return data;
}

namespace {

// A new file of our own beside `hostPath`, open for writing; its name in `temp`. The
// process id and a counter keep threads and processes apart; O_EXCL refuses anything
// already there.
int OpenTemporaryBeside(const std::string& hostPath, std::string& temp) {
    static std::atomic<uint32_t> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = hostPath + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST && errno != EINTR) return -1;
    }
    return -1;
}

bool WriteAndClose(int fd, const void* data, size_t bytes) {
    const bool ok = WriteAll(fd, data, bytes) && ::fsync(fd) == 0;
    return (::close(fd) == 0) && ok;
}

// Moves `from` to the free name `to`: 1 done, 0 the name is taken, -1 this file system
// can do it neither by an exclusive rename nor by a hard link.
int MoveToFreeName(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
    if (errno == EEXIST) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return 0;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 1;
    }
    return errno == EEXIST ? 0 : (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) ? -1 : 0;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& hostPath, const void* data, size_t bytes) {
    if (hostPath.empty() || hostPath.back() == '/') return false;
    std::string folder = ParentFolder(hostPath);
    if (!folder.empty() && !MakeFolders(folder)) return false;

    std::string temp;
    const int fd = OpenTemporaryBeside(hostPath, temp);
    if (fd < 0) return false;

    // A file that is being replaced keeps its permissions (a person may have narrowed them).
    struct stat existing {};
    if (::stat(hostPath.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);

    bool ok = WriteAndClose(fd, data, bytes);
    if (ok) ok = ::rename(temp.c_str(), hostPath.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The new content is in place; the folder sync makes the rename itself survive a crash.
    return SyncFolder(folder);
}

bool CreateFileExclusively(const std::string& hostPath, const void* data, size_t bytes) {
    if (hostPath.empty() || hostPath.back() == '/') return false;
    struct stat existing {};
    if (::lstat(hostPath.c_str(), &existing) == 0) return false;
    std::string temp;
    const int fd = OpenTemporaryBeside(hostPath, temp);
    if (fd < 0) return false;
    if (!WriteAndClose(fd, data, bytes)) {
        ::unlink(temp.c_str());
        return false;
    }
    const int moved = MoveToFreeName(temp, hostPath);
    if (moved >= 0) {
        if (moved == 0) ::unlink(temp.c_str());
        return moved == 1 && SyncFolder(ParentFolder(hostPath));
    }
    // Neither way exists here: the name is taken exclusively and written in place.
    ::unlink(temp.c_str());
    const int direct = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (direct < 0) return false;
    if (!WriteAndClose(direct, data, bytes)) {
        ::unlink(hostPath.c_str());  // ours, and incomplete
        return false;
    }
    return true;
}

int CreateLockedFile(const std::string& hostPath) {
    if (hostPath.empty()) return -1;
    int fd;
    do {
        fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // Held by another process: theirs. A file system that has no locks at all (some network
    // and user-space ones) still gets its file, unlocked, as before locks were taken.
    const bool heldElsewhere = locked != 0 && errno == EWOULDBLOCK;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || heldElsewhere || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool MakeFolders(const std::string& hostPath, bool privateFolder) {
    if (hostPath.empty()) return false;
    const mode_t mode = privateFolder ? 0700 : 0777;
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) == 0) return S_ISDIR(info.st_mode);

    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = hostPath.find('/', pos + 1);
        std::string part = hostPath.substr(0, pos);
        if (part.empty() || part.back() == '/') continue;
        if (::mkdir(part.c_str(), mode) == 0) continue;
        if (errno != EEXIST) return false;
        if (::stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    }
    return true;
}

}  // namespace qmv::platform
