#include "kit/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "kit/foundation/UniqueFd.h"

namespace kit {

namespace {

// The platform's codes for a failed write: unknown (512), no permission (513), no space (640).
long writeErrorCode(int error) {
    if (error == EACCES || error == EPERM || error == EROFS) return 513;
    if (error == ENOSPC || error == EDQUOT) return 640;
    return 512;
}

Error failure(const std::string& path, const char* step, int error) {
    return Error::withDescription(
        kCocoaErrorDomain, writeErrorCode(error),
        "Could not write \"" + path + "\" (" + step + "): " + std::strerror(error));
}

std::string randomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string out;
    for (int i = 0; i < 10; ++i) out += kChars[generator() % (sizeof kChars - 1)];
    return out;
}

}  // namespace

std::optional<Error> AtomicFile::write(const std::string& path, const Data& bytes, mode_t mode) {
    return write(
        path, std::string_view(reinterpret_cast<const char*>(bytes.bytes()), bytes.length()), mode);
}

std::optional<Error> AtomicFile::write(const std::string& path, std::string_view bytes,
                                       mode_t mode) {
    if (path.empty() || path.back() == '/') return failure(path, "not a file path", EINVAL);
    std::size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    // A unique hidden name beside the target, so that the rename stays within one file system.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = (slash == std::string::npos ? std::string() : directory) + "." + name + "." +
                    randomSuffix() + ".tmp";
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return failure(path, "create temporary file", errno);
    }
    if (fd < 0) return failure(path, "create temporary file", EEXIST);
    UniqueFd file(fd);

    auto abandon = [&](const char* step) {
        int error = errno;
        ::unlink(temporary.c_str());
        return failure(path, step, error);
    };
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(file.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return abandon("write");
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(file.get()) != 0) return abandon("flush");
    // Closed here rather than by the owner: close can report a delayed write error.
    if (::close(file.release()) != 0) return abandon("close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon("rename");

    // Make the rename itself durable. Failure here leaves the new file in place, so it is not an
    // error of the write.
    UniqueFd directoryFile(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryFile) ::fsync(directoryFile.get());
    return std::nullopt;
}

}  // namespace kit
