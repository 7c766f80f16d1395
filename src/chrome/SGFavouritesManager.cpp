#include "chrome/SGFavouritesManager.h"

#include <algorithm>
#include <filesystem>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "browser/SGWebViewController.h"
#include "chrome/ImageScaling.h"
#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Once.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Queue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Value.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/View.h"
#include "kit/web/WebView.h"
#include "store/Store.h"

namespace tavrin {
namespace {

void protect(const std::string& path) {
    kit::FileManager::defaultManager()->setProtection(kit::NSFileProtectionCompleteUnlessOpen,
                                                      path);
}

}  // namespace

std::optional<std::string> SGFavouritesManager::refusalOfHost(const std::string& host) {
    if (host.empty()) return "the address has no host";
    if (host.front() == '.') return "the host begins with a dot";
    for (unsigned char c : host) {
        if (c == '/' || c == '\\') return "the host holds a path separator";
        if (c < 0x20 || c == 0x7f) return "the host holds a control character";
    }
    return std::nullopt;
}

std::shared_ptr<SGFavouritesManager> SGFavouritesManager::sharedManager() {
    static kit::Once once;
    static kit::NoDestructor<std::shared_ptr<SGFavouritesManager>> shared;
    once.call([] { *shared = std::make_shared<SGFavouritesManager>(); });
    return *shared;
}

SGFavouritesManager::SGFavouritesManager() {
    favourites_.reserve(maxFavs());
    auto list = kit::PropertyList::read(blacklistFilePath());
    if (list.ok() && list->isArray()) {
        for (const auto& entry : list->arrayValue()) {
            if (auto text = entry.string()) blocked_.push_back(*text);
        }
    } else {
        blocked_.reserve(10);
    }
    // The manager lives as long as its token, so the call never outlives it.
    refreshObservation_ = kit::NotificationCenter::defaultCenter()->addObserver(
        kWeaveDataRefreshNotification, nullptr, [this](const kit::Notification&) { refresh(); });
}

std::size_t SGFavouritesManager::maxFavsFor(kit::UserInterfaceIdiom idiom,
                                            kit::ScreenBounds bounds) {
    if (idiom == kit::UserInterfaceIdiom::pad) return 8;
    return bounds.height >= 568 ? 8 : 6;
}

std::size_t SGFavouritesManager::maxFavs() const {
    return maxFavsFor(kit::Device::userInterfaceIdiom(), kit::Device::screenBounds());
}

kit::Size SGFavouritesManager::imageSizeFor(kit::ScreenBounds bounds) {
    const double longer = std::max(bounds.width, bounds.height);
    const double shorter = std::min(bounds.width, bounds.height);
    return {kThumbnailShareOfScreen * longer, kThumbnailShareOfScreen * shorter};
}

kit::Size SGFavouritesManager::imageSize() const {
    return imageSizeFor(kit::Device::screenBounds());
}

std::vector<SGFavouritesManager::Favourite>::iterator SGFavouritesManager::find(
    const kit::URL& url) {
    return std::find_if(favourites_.begin(), favourites_.end(),
                        [&](const Favourite& favourite) { return favourite.first == url; });
}

void SGFavouritesManager::put(const kit::URL& url, const std::string& title) {
    if (auto found = find(url); found != favourites_.end()) {
        found->second = title;
    } else {
        favourites_.emplace_back(url, title);
    }
}

std::vector<kit::URL> SGFavouritesManager::favourites() {
    if (favourites_.size() < maxFavs()) fillFavourites();
    std::vector<kit::URL> urls;
    urls.reserve(favourites_.size());
    for (const auto& favourite : favourites_) urls.push_back(favourite.first);
    return urls;
}

std::optional<std::string> SGFavouritesManager::titleWithURL(const kit::URL& url) const {
    for (const auto& [address, title] : favourites_) {
        if (address == url) return title;
    }
    return std::nullopt;
}

std::shared_ptr<kit::Image> SGFavouritesManager::imageWithURL(const kit::URL& url) {
    for (const auto& [address, image] : imageCache_) {
        if (address == url.absoluteString()) return image;
    }
    const auto path = pathForURL(url);
    if (!path || !kit::FileManager::defaultManager()->fileExistsAtPath(*path)) return {};
    auto image = kit::Image::fromFile(*path);
    if (image) cacheImage(url, image);
    return image;
}

void SGFavouritesManager::cacheImage(const kit::URL& url, std::shared_ptr<kit::Image> image) {
    const std::size_t room = kCachedImagesPerTile * maxFavs();
    while (!imageCache_.empty() && imageCache_.size() >= room) {
        imageCache_.erase(imageCache_.begin());
    }
    imageCache_.emplace_back(url.absoluteString(), std::move(image));
}

void SGFavouritesManager::refresh() {
    favourites_.clear();
    fillFavourites();
}

std::optional<kit::URL> SGFavouritesManager::fillFavourites() {
    const std::size_t most = maxFavs();
    if (favourites_.size() >= most) return std::nullopt;
    auto store = Store::getStore();
    const Store::HistoryList history = store ? store->getHistory() : nullptr;
    if (!history) return std::nullopt;
    std::optional<kit::URL> last;
    for (std::size_t i = favourites_.size(); i < history->size(); ++i) {
        const HistoryEntry& entry = (*history)[i];
        last = kit::URL::URLWithUnicodeString(entry.url);
        if (last) put(*last, entry.title);
        if (favourites_.size() >= most) break;
    }
    return last;
}

void SGFavouritesManager::writeBlacklist() const {
    kit::Value list = kit::Value::array();
    for (const auto& address : blocked_) list.append(kit::Value(address));
    const std::string path = blacklistFilePath();
    if (auto error = kit::PropertyList::write(list, path, kit::PropertyListFormat::xml, 0600)) {
        KIT_LOG("Could not write %s: %s", path.c_str(), error->localizedDescription().c_str());
        return;
    }
    protect(path);
}

std::optional<kit::URL> SGFavouritesManager::blockURL(const kit::URL& url) {
    blocked_.push_back(url.absoluteString());
    writeBlacklist();
    if (auto found = find(url); found != favourites_.end()) favourites_.erase(found);
    if (auto store = Store::getStore()) store->deleteURLHistory(url.absoluteString());
    return fillFavourites();
}

void SGFavouritesManager::resetFavourites() {
    auto files = kit::FileManager::defaultManager();
    files->removeItemAtPath(blacklistFilePath());
    files->removeItemAtPath(screenshotPath());
    imageCache_.clear();
    // Else the next removal would write the old addresses back into the new file.
    blocked_.clear();
}

void SGFavouritesManager::webViewDidFinishLoad(SGWebViewController& page) {
    const auto path = pathForURL(page.location());
    if (!path) return;
    if (auto modified = kit::FileManager::defaultManager()->modificationDateOfItemAtPath(*path)) {
        if (modified->timeIntervalSince(kit::Date::now()) > -kThumbnailMaximumAge) return;
    }
    auto held = std::dynamic_pointer_cast<SGWebViewController>(page.shared());
    if (!held) return;
    auto self = shared_from_this();
    kit::after(kThumbnailDelay, kit::mainQueue(),
               [self, held, path = *path] { self->takeThumbnail(*held, path); });
}

void SGFavouritesManager::takeThumbnail(SGWebViewController& page, const std::string& path) const {
    auto webView = page.webView();
    auto image = webView ? imageWithView(*webView) : nullptr;
    if (!image) return;
    if (image->size().height > image->size().width) {
        image = cutImageToSize(*image, image->size());
        if (!image) return;
    }
    auto thumbnail = scaleProportionalToSize(*image, imageSize());
    if (!thumbnail) return;
    const auto png = thumbnail->pngData();
    if (png.empty()) return;
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (auto error = kit::AtomicFile::write(path, bytes, 0600)) {
        KIT_LOG("Could not write %s: %s", path.c_str(), error->localizedDescription().c_str());
        return;
    }
    protect(path);
}

std::shared_ptr<kit::Image> SGFavouritesManager::imageWithView(kit::View& view) {
    if (auto* webView = dynamic_cast<kit::WebView*>(&view)) return webView->snapshotImage();
    auto context = kit::GraphicsContext::makeImage(view.bounds().size, true, 0);
    if (!context) return {};
    view.layer().renderInContext(*context);
    return context->makeImageSnapshot();
}

std::string SGFavouritesManager::screenshotPath() {
    return kit::Sandbox::cachesDirectory() + "/" + kScreenshotsDirectoryName;
}

std::optional<std::string> SGFavouritesManager::pathForURL(const std::optional<kit::URL>& url) {
    const std::string host = url ? url->host().value_or("") : "";
    if (auto refusal = refusalOfHost(host)) {
        KIT_LOG("No thumbnail for %s: %s", url ? url->absoluteString().c_str() : "(none)",
                refusal->c_str());
        return std::nullopt;
    }
    const std::string directory = screenshotPath();
    const std::string path = directory + "/" + host + ".png";
    // A second guard on the name itself: the file must sit directly inside the folder.
    const std::filesystem::path file(path);
    if (file.parent_path() != std::filesystem::path(directory) ||
        file.filename() != std::filesystem::path(host + ".png")) {
        KIT_LOG("No thumbnail for %s: the file would not be inside %s",
                url->absoluteString().c_str(), directory.c_str());
        return std::nullopt;
    }
    auto files = kit::FileManager::defaultManager();
    if (!files->fileExistsAtPath(directory)) files->createDirectoryAtPath(directory, false);
    return path;
}

std::string SGFavouritesManager::blacklistFilePath() {
    return kit::Sandbox::libraryDirectory() + "/" + kBlacklistFileName;
}

bool SGFavouritesManager::containsHost(const std::string& host) const {
    return std::any_of(favourites_.begin(), favourites_.end(),
                       [&](const Favourite& favourite) { return favourite.first.host() == host; });
}

}  // namespace tavrin
