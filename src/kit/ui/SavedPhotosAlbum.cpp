/*
 * Saves a picture by encoding it as PNG, making the album's directory if needed and writing to the
 * first unused file name. All this happens on the calling thread, and every failure becomes an
 * Error value instead of an exception of its own. The result is then queued for the main thread.
 */
#include "kit/ui/SavedPhotosAlbum.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/ui/Image.h"

namespace kit {
namespace {

constexpr const char* kErrorDomain = "ALAssetsLibraryErrorDomain";
constexpr long kWriteFailedCode = -3304;

std::optional<Error> writeNewFile(const Image& image) {
    const auto data = image.pngData();
    if (data.empty()) {
        return Error::withDescription(kErrorDomain, kWriteFailedCode, "The picture has no data.");
    }
    const std::string folder = SavedPhotosAlbum::directory();
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return Error::withDescription(kErrorDomain, kWriteFailedCode, code.message());
    // One writer at a time picks the next free number.
    static std::mutex numbering;
    // Held from the search until the file is written. Otherwise two threads could both find
    // IMG_0003.png free and one picture would replace the other.
    std::lock_guard lock(numbering);
    // Counting starts at 1 each time, so the number of a deleted picture is used again. Numbers
    // are padded to four digits and simply grow longer after 9999, up to 99999.
    for (int number = 1; number < 100000; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.png", number);
        const std::string path = folder + "/" + name;
        if (std::filesystem::exists(path, code)) continue;
        return AtomicFile::write(
            path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    }
    return Error::withDescription(kErrorDomain, kWriteFailedCode, "The album is full.");
}

}  // namespace

std::string SavedPhotosAlbum::directory() {
    return Sandbox::home() + "/Pictures";
}

void SavedPhotosAlbum::write(const std::shared_ptr<const Image>& image, Completion completion) {
    std::optional<Error> error =
        image ? writeNewFile(*image)
              : Error::withDescription(kErrorDomain, kWriteFailedCode, "There is no picture.");
    // Without a completion the outcome is dropped, but the picture has still been written if it
    // could be.
    if (!completion) return;
    // The closure owns the completion and a copy of the error, because it runs after this call has
    // returned.
    performOnMainThread([completion = std::move(completion), error] { completion(error); }, false);
}

}  // namespace kit
