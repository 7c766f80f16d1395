#pragma once

// What the download tests share: bodies whose every offset differs (so that a byte in the wrong
// place shows), a file's bytes, a recorder of the queue's delegate calls and a reachability that
// a test sets. Main thread, except where said.

#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "downloads/DownloadManagerDelegate.h"
#include "kit/net/Reachability.h"

namespace tavrin::test {

// `length` bytes that differ from one offset to the next.
inline std::string bodyOfLength(std::size_t length) {
    std::string body(length, '\0');
    for (std::size_t i = 0; i < length; ++i) body[i] = char((i * 7 + i / 251) & 0xff);
    return body;
}

// The bytes of the file at `path` (empty when there is none).
inline std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records every delegate call as "<name> <call> <title>", into a log shared with other recorders.
class RecordingDelegate : public DownloadManagerDelegate {
  public:
    RecordingDelegate(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}
    void didQueueDownload(const std::shared_ptr<Download>& d) override { add("queue", d); }
    void didCancelDownload(const std::shared_ptr<Download>& d) override { add("cancel", d); }
    void didFinishDownload(const std::shared_ptr<Download>& d) override { add("finish", d); }
    void didUpdateDownload(const std::shared_ptr<Download>& d) override { add("update", d); }
    void didErrorDownload(const std::shared_ptr<Download>& d) override { add("error", d); }

  private:
    void add(const char* what, const std::shared_ptr<Download>& d) {
        log_.push_back(name_ + " " + what + " " + d->title());
    }
    std::string name_;
    std::vector<std::string>& log_;
};

// The reachability the download timeouts are read from: what `status_` says (any thread reads).
class FixedReachability : public kit::ReachabilityBackend {
  public:
    static inline kit::NetworkStatus status_ = kit::NetworkStatus::ReachableViaWiFi;
    kit::NetworkStatus status() override { return status_; }
    void start(std::function<void()>) override {}
    void stop() override {}
};

}  // namespace tavrin::test
