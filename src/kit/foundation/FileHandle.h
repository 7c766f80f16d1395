#pragma once

// An open file, for reading, writing, appending and seeking.
//
// Made by the class functions for an existing file (they answer nil when it cannot be opened);
// the file stays open until `closeFile` or until the handle goes. Writing never truncates by
// itself: to append, seek to the end first. Reads answer nil and writes false on an I/O error.
// A handle is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Data.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/UniqueFd.h"

namespace kit {

class FileHandle {
  public:
    // Opens the file at `path` for reading; nil when it cannot.
    static std::shared_ptr<FileHandle> fileHandleForReadingAtPath(const std::string& path);
    // Opens the existing file at `path` for writing from its start; nil when it cannot.
    static std::shared_ptr<FileHandle> fileHandleForWritingAtPath(const std::string& path);
    // Opens the existing file at `path` for reading and writing; nil when it cannot.
    static std::shared_ptr<FileHandle> fileHandleForUpdatingAtPath(const std::string& path);

    // Owns `fd`.
    explicit FileHandle(int fd);
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Everything from the offset to the end of the file.
    std::optional<Data> readDataToEndOfFile();
    // Reads the descriptor `fd` from where it stands to its end (interrupted reads are retried);
    // nothing on a read error. The descriptor stays the caller's.
    static std::optional<Data> readToEnd(int fd);
    // Up to `length` bytes from the offset (fewer at the end of the file).
    std::optional<Data> readDataOfLength(std::size_t length);
    // Writes all of `data` at the offset.
    bool writeData(const Data& data, Error* error = nullptr);
    // Moves to the end of the file and answers that offset.
    std::uint64_t seekToEndOfFile();
    // Moves to `offset`.
    bool seekToFileOffset(std::uint64_t offset);
    // The current offset.
    std::uint64_t offsetInFile() const;
    // Cuts (or extends) the file to `offset` and moves there.
    bool truncateFileAtOffset(std::uint64_t offset);
    // Flushes the file's data to the disk.
    bool synchronizeFile();
    // Closes the file; later calls fail.
    void closeFile();
    // The descriptor, or -1 once closed.
    int fileDescriptor() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

}  // namespace kit
