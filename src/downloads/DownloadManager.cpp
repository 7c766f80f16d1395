#include "downloads/DownloadManager.h"

namespace tavrin {

std::shared_ptr<DownloadManager> DownloadManager::sharedDownloadManager() {
    static const auto manager = std::make_shared<DownloadManager>();
    return manager;
}

}  // namespace tavrin
