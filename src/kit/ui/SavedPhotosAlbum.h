#pragma once

// kit::SavedPhotosAlbum: the device's album of saved pictures.
//
// On the headless device the album is the directory Pictures/ of the app's home: each saved
// picture becomes a new PNG file there ("IMG_0001.png", "IMG_0002.png", ...), written atomically
// so that a reader never sees half a picture. `write` may be called on any thread; it writes on
// that thread and then runs the completion on the main thread, with the error when the picture
// could not be written.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Error.h"

namespace kit {

class Image;

class SavedPhotosAlbum {
  public:
    using Completion = std::function<void(const std::optional<Error>& error)>;

    // The album's directory: Pictures/ of the current home.
    static std::string directory();
    // Writes `image` as a new PNG file of the album, then `completion` on the main thread. A
    // missing image is a failure.
    static void write(const std::shared_ptr<const Image>& image, Completion completion);
};

}  // namespace kit
