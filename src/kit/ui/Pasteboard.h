#pragma once

// kit::Pasteboard: the system's pasteboard, through which the user copies text between apps.
//
// The headless device has one general pasteboard holding one string (nil until something is
// copied). Copies replace what it held. Any thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kit {

class Pasteboard {
  public:
    // The general pasteboard.
    static Pasteboard& general();

    // The string it holds; nil when nothing was copied.
    std::optional<std::string> string() const;
    void setString(std::string text);
    // Empties it (tests start from an empty pasteboard).
    void clear();

  private:
    mutable std::mutex mutex_;
    std::optional<std::string> string_;
};

}  // namespace kit
