#include "kit/foundation/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kit/foundation/FileManager.h"

namespace kit {
namespace {

std::shared_ptr<FileHandle> open(const std::string& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd) return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return std::make_shared<FileHandle>(fd.release());
}

}  // namespace

std::shared_ptr<FileHandle> FileHandle::fileHandleForReadingAtPath(const std::string& path) {
    return open(path, O_RDONLY);
}

std::shared_ptr<FileHandle> FileHandle::fileHandleForWritingAtPath(const std::string& path) {
    return open(path, O_WRONLY);
}

std::shared_ptr<FileHandle> FileHandle::fileHandleForUpdatingAtPath(const std::string& path) {
    return open(path, O_RDWR);
}

FileHandle::FileHandle(int fd) : fd_(fd) {}

FileHandle::~FileHandle() {
    closeFile();
}

std::optional<Data> FileHandle::readDataToEndOfFile() {
    if (!fd_) return std::nullopt;
    return readToEnd(fd_.get());
}

std::optional<Data> FileHandle::readToEnd(int fd) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return Data(std::move(bytes));
}

std::optional<Data> FileHandle::readDataOfLength(std::size_t length) {
    if (!fd_) return std::nullopt;
    std::vector<std::uint8_t> bytes(length);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd_.get(), bytes.data() + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return Data(std::move(bytes));
}

bool FileHandle::writeData(const Data& data, Error* error) {
    const std::uint8_t* bytes = data.bytes();
    std::size_t length = data.length();
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = !fd_ ? -1 : ::write(fd_.get(), bytes + done, length - done);
        if (n < 0) {
            if (fd_.valid() && errno == EINTR) continue;
            int err = !fd_ ? EBADF : errno;
            if (error) {
                *error = Error::withDescription(kPOSIXErrorDomain, err,
                                                std::string("cannot write: ") + std::strerror(err));
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t FileHandle::seekToEndOfFile() {
    off_t offset = !fd_ ? -1 : ::lseek(fd_.get(), 0, SEEK_END);
    return offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
}

bool FileHandle::seekToFileOffset(std::uint64_t offset) {
    return fd_.valid() && ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::uint64_t FileHandle::offsetInFile() const {
    off_t offset = !fd_ ? -1 : ::lseek(fd_.get(), 0, SEEK_CUR);
    return offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
}

bool FileHandle::truncateFileAtOffset(std::uint64_t offset) {
    return fd_.valid() && ::ftruncate(fd_.get(), static_cast<off_t>(offset)) == 0 &&
           seekToFileOffset(offset);
}

bool FileHandle::synchronizeFile() {
    return fd_.valid() && ::fsync(fd_.get()) == 0;
}

void FileHandle::closeFile() {
    fd_.reset();
}

}  // namespace kit
