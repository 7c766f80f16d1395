#include "downloads/DownloadManager.h"

#include <algorithm>

#include "downloads/DownloadOperation.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/UserDefaults.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {

namespace {

std::string lastPathComponent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<DownloadManager> DownloadManager::sharedDownloadManager() {
    // A function-local static is made once, under the language's own lock.
    static const auto manager = std::make_shared<DownloadManager>();
    return manager;
}

DownloadManager::DownloadManager() : operationQueue_(std::make_shared<kit::OperationQueue>()) {
    operationQueue_->setName("DownloadManager");
    applyWidth();
}

void DownloadManager::applyWidth() {
    auto defaults = kit::UserDefaults::standard();
    std::int64_t width = 1;
    if (!defaults->objectForKey(kConcurrentDownloadsKey).isNull()) {
        width = defaults->integerForKey(kConcurrentDownloadsKey);
    }
    // A width below 1 would run nothing at all.
    width_ = int(std::clamp<std::int64_t>(width, 1, 1 << 16));
    operationQueue_->setMaxConcurrentOperationCount(width_);
}

void DownloadManager::addDelegate(const std::shared_ptr<DownloadManagerDelegate>& delegate) {
    // A screen that adds itself each time it appears would otherwise hear everything twice.
    if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end()) return;
    delegates_.push_back(delegate);
}

void DownloadManager::removeDelegate(const std::shared_ptr<DownloadManagerDelegate>& delegate) {
    auto found = std::find(delegates_.begin(), delegates_.end(), delegate);
    if (found != delegates_.end()) delegates_.erase(found);
}

template <typename Call>
void DownloadManager::tellDelegates(Call call) {
    // A delegate may add or remove delegates while it is told: walk a copy.
    auto delegates = delegates_;
    for (const auto& delegate : delegates) call(*delegate);
}

void DownloadManager::queueDownload(const std::shared_ptr<Download>& download) {
    for (const auto& queued : arrDownloads_) {
        if (queued == download) {
            KIT_LOG("refusing a download that is queued already: %s",
                    download->localFilepath().c_str());
            return;
        }
        if (queued->localFilepath() == download->localFilepath()) {
            // Two operations would truncate and append the same file.
            KIT_LOG("refusing a second download into %s", download->localFilepath().c_str());
            return;
        }
    }
    applyWidth();
    download->setIsExecuting(true);
    arrDownloads_.push_back(download);
    tellDelegates([&](DownloadManagerDelegate& d) { d.didQueueDownload(download); });
    operationQueue_->addOperation(
        std::make_shared<DownloadOperation>(download, weak_from_this()));
}

bool DownloadManager::take(const std::shared_ptr<Download>& download) {
    auto found = std::find(arrDownloads_.begin(), arrDownloads_.end(), download);
    if (found == arrDownloads_.end()) return false;
    arrDownloads_.erase(found);
    return true;
}

void DownloadManager::stopDownload(const std::shared_ptr<Download>& download) {
    std::shared_ptr<Download> keep = download;
    if (!take(keep)) return;
    tellDelegates([&](DownloadManagerDelegate& d) { d.didCancelDownload(keep); });
    const std::string& source = keep->url().absoluteString();
    for (const auto& operation : operationQueue_->operations()) {
        auto transfer = std::dynamic_pointer_cast<DownloadOperation>(operation);
        if (transfer && transfer->download()->url().absoluteString() == source) transfer->cancel();
    }
}

bool DownloadManager::mayNotify() {
    double version = kit::parseDecimal(kit::Device::systemVersion()).value_or(0);
    if (version < 8) return true;
    return (kit::Application::shared().currentUserNotificationSettings() &
            kit::UserNotificationTypeBadge) != 0;
}

void DownloadManager::switchKeepAliveSound() {
    if (kit::Application::shared().applicationState() == kit::ApplicationState::active) return;
    if (!arrDownloads_.empty()) {
        if (playKeepAlive_) playKeepAlive_();
    } else if (stopKeepAlive_) {
        stopKeepAlive_();
    }
}

void DownloadManager::downloadOperationDidFinish(DownloadOperation& operation) {
    std::shared_ptr<Download> download = operation.download();
    if (!take(download)) return;
    kit::FileManager::defaultManager()->setProtection(kit::NSFileProtectionComplete,
                                                      download->localFilepath());
    kit::LocalNotification notification;
    notification.alertBody = lastPathComponent(download->localFilepath()) + " download completed.";
    notification.soundName = "sound_bestof.aif";
    notification.fireDate = kit::Date::now().timeIntervalSinceReferenceDate() + 5;
    if (mayNotify()) {
        auto& application = kit::Application::shared();
        application.scheduleLocalNotification(notification);
        application.setApplicationIconBadgeNumber(std::int64_t(arrDownloads_.size()));
    }
    switchKeepAliveSound();
    tellDelegates([&](DownloadManagerDelegate& d) { d.didFinishDownload(download); });
}

void DownloadManager::downloadOperationDidFail(DownloadOperation& operation) {
    std::shared_ptr<Download> download = operation.download();
    if (!take(download)) return;
    kit::LocalNotification notification;
    notification.alertBody =
        lastPathComponent(download->localFilepath()) + " " + download->errorMsg();
    notification.soundName = "sound_marked.aif";
    if (mayNotify()) {
        auto& application = kit::Application::shared();
        application.presentLocalNotificationNow(notification);
        application.setApplicationIconBadgeNumber(std::int64_t(arrDownloads_.size()));
    }
    // A failure that leaves nothing queued stops the sound, as a finish does.
    if (arrDownloads_.empty()) switchKeepAliveSound();
    tellDelegates([&](DownloadManagerDelegate& d) { d.didErrorDownload(download); });
}

void DownloadManager::downloadOperationDidMakeProgress(DownloadOperation& operation) {
    std::shared_ptr<Download> download = operation.download();
    tellDelegates([&](DownloadManagerDelegate& d) { d.didUpdateDownload(download); });
}

}  // namespace tavrin
