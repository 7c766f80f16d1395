#include "browser/MediaCapture.h"

#include <atomic>

#include "browser/BrowserNotifications.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Value.h"

namespace tavrin {
namespace {

std::atomic<bool> captureIsSetUp{false};

}  // namespace

void MediaCapture::setupInitURLOverwrite() {
    captureIsSetUp = true;
}

bool MediaCapture::isSetUp() {
    return captureIsSetUp;
}

bool MediaCapture::captureMediaURL(const kit::URL& url) {
    if (!captureIsSetUp) return false;
    kit::NotificationCenter::defaultCenter()->post(
        kDownloadVideoLinkNotification, nullptr,
        kit::Value::dictionary(
            {{kDownloadURLKey, kit::Value(url)}, {kFileNameKey, kit::Value("")}}));
    return true;
}

}  // namespace tavrin
