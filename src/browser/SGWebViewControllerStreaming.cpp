// Playback from the page and its cached stream: the page writes the selected link into a file in
// Documents through a side connection of its own and, once more than a tenth of the expected
// length is on disk, has the movie player play the growing file while the rest arrives. The
// player reads the byte counts the page publishes and, when it closes, clears the page's flags
// and stops the transfer (the MoviePlayerPage side). The player is presented through a seam the
// app sets, since its container and the player live above this folder.
#include <filesystem>
#include <system_error>

#include "browser/SGWebViewController.h"
#include "downloads/SafeDownloadFilename.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/FileHandle.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Queue.h"
#include "kit/foundation/Strings.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLResponse.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Color.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/Toast.h"
#include "media/BDAmbientMusicController.h"

namespace tavrin {
namespace {

SGWebViewController::MoviePlayerPresenter& presenterSlot() {
    static SGWebViewController::MoviePlayerPresenter presenter;
    return presenter;
}

std::function<void(SGWebViewController&)>& resetSlot() {
    static std::function<void(SGWebViewController&)> reset;
    return reset;
}

void stopKeepAliveSound() {
    BDAmbientMusicController::sharedAmbientMusicController()->stop();
}

}  // namespace

void SGWebViewController::setMoviePlayerPresenter(MoviePlayerPresenter presenter) {
    presenterSlot() = std::move(presenter);
}

void SGWebViewController::setResetChildViewControllers(
    std::function<void(SGWebViewController& page)> reset) {
    resetSlot() = std::move(reset);
}

// ---- Playback

void SGWebViewController::playVideo(bool cached) {
    stopKeepAliveSound();
    if (!selectedLinkURL_) {
        KIT_LOG("playVideo: no selected link");
        return;
    }
    if (cached) {
        simpleStreamingFile(*selectedLinkURL_, selectedFilename_.value_or(""), true);
    } else {
        playMovieAtURL(*selectedLinkURL_, false);
    }
}

void SGWebViewController::playVideo2(const kit::URL& url) {
    stopKeepAliveSound();
    playMovieAtURL(url, false);
}

bool SGWebViewController::mayPlay(const kit::URL& url) {
    if (isWebScheme(url)) return true;
    if (!url.isFileURL()) return false;
    // A file of Documents, however the path is spelled.
    std::error_code error;
    const auto documents = std::filesystem::weakly_canonical(documentsDirectory(), error);
    if (error) return false;
    const auto file = std::filesystem::weakly_canonical(url.path(), error);
    if (error) return false;
    const auto relative = file.lexically_relative(documents);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

void SGWebViewController::playMovieAtURL(const kit::URL& url, bool cached) {
    if (isViewLoaded()) kit::Toast::hideToastActivity(*view());
    kit::Application::shared().setNetworkActivityIndicatorVisible(false);
    if (!mayPlay(url)) {
        KIT_LOG("No playback of %s", url.absoluteString().c_str());
        auto alert = std::make_shared<kit::AlertView>(
            kit::localized(kPlaybackErrorTitle),
            kit::replaceAll(kit::localized(kPlaybackErrorFormat), "%@", url.absoluteString()),
            kit::AlertView::Delegate{}, kit::localized(kOKButton));
        alert->show();
        return;
    }
    deferFromVersion8(
        [url, cached](SGWebViewController& page) { page.presentMoviePlayer(url, cached); });
}

void SGWebViewController::presentMoviePlayer(const kit::URL& url, bool cached) {
    const PlayerContainer container =
        kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad ? PlayerContainer::tabs
                                                                          : PlayerContainer::pager;
    auto& presenter = presenterSlot();
    if (!presenter) {
        KIT_LOG("No movie player for %s", url.absoluteString().c_str());
        return;
    }
    presenter(url, cached, std::static_pointer_cast<SGWebViewController>(shared()), container);
}

void SGWebViewController::deferFromVersion8(std::function<void(SGWebViewController&)> fn) {
    if (kit::Device::systemMajorVersion() < 8) {
        fn(*this);
        return;
    }
    std::weak_ptr<SGWebViewController> weak = weakSelf();
    const std::uint64_t generation = deferredGeneration_;
    kit::mainQueue()->async([weak, generation, fn = std::move(fn)] {
        auto self = weak.lock();
        if (self && self->deferredGeneration_ == generation) fn(*self);
    });
}

void SGWebViewController::resetChildViewControllers() {
    if (kit::Device::userInterfaceIdiom() == kit::UserInterfaceIdiom::pad) return;
    if (auto& reset = resetSlot()) reset(*this);
}

// ---- Starting a cached stream

std::string SGWebViewController::freeDocumentName(const std::string& directory,
                                                  const std::string& name) {
    auto files = kit::FileManager::defaultManager();
    if (!files->fileExistsAtPath(directory + "/" + name)) return name;
    const std::string extension = pathExtensionOfText(name);
    const std::string base = extension.empty() && name.find('.') == std::string::npos
                                 ? name
                                 : name.substr(0, name.size() - extension.size() - 1);
    for (int n = 1;; ++n) {
        std::string candidate = base + "-" + std::to_string(n) + "." + extension;
        if (!files->fileExistsAtPath(directory + "/" + candidate)) return candidate;
    }
}

void SGWebViewController::simpleStreamingFile(const kit::URL& url, const std::string& name,
                                              bool cached) {
    (void)url, (void)cached;
    if (!selectedLinkURL_ || !isWebScheme(*selectedLinkURL_)) {
        KIT_LOG("No stream of %s: not a web address",
                selectedLinkURL_ ? selectedLinkURL_->absoluteString().c_str() : "(nil)");
        return;
    }
    const auto safe = safeDownloadFilename(name);
    if (!safe || *safe != name) {
        KIT_LOG("No stream into \"%s\": no file name of Documents", name.c_str());
        return;
    }
    kit::Application::shared().setIdleTimerDisabled(true);
    const std::string documents = documentsDirectory();
    const std::string path = documents + "/" + freeDocumentName(documents, name);
    kit::FileManager::defaultManager()->createFileAtPath(path, kit::Data());
    auto file = kit::FileHandle::fileHandleForWritingAtPath(path);
    if (!file) {
        KIT_LOG("Open of %s for writing failed\n", path.c_str());
        return;
    }
    // A stream already running ends here; its alert, if still up, goes away.
    endStream();
    if (downloadProgressAlert_) downloadProgressAlert_->dismiss(false);
    filePath_ = path;
    file->truncateFileAtOffset(0);
    receivedLength_ = 0;
    bFileDownload_ = true;
    isDownloadReady_ = false;
    auto stream = std::make_shared<CachedStream>();
    stream->filePath = path;
    stream->file = file;
    stream_ = stream;
    createProgressionAlertWithMessage("Buffering...");
    stream->alert = downloadProgressAlert_;

    kit::URLRequest request(*selectedLinkURL_, kit::URLRequestCachePolicy::UseProtocolCachePolicy,
                            kProbeTimeout);
    modifyRequestHeader(request);
    stream->connection = kit::URLConnection::connectionWithRequest(
        std::move(request), std::static_pointer_cast<SGWebViewController>(shared()), false);
    connection_ = stream->connection;
    stream->connection->start();
    kit::Application::shared().setNetworkActivityIndicatorVisible(true);
}

void SGWebViewController::createProgressionAlertWithMessage(const std::string& message) {
    (void)message;
    totalFileSize_.reset();
    receivedLength_ = 0;
    std::weak_ptr<SGWebViewController> weak = weakSelf();
    std::shared_ptr<CachedStream> ownStream = stream_;
    auto alert = std::make_shared<kit::ProgressAlert>(
        kit::replaceAll(kit::localized(kBufferingTitleFormat), "%@",
                        selectedFilename_.value_or("")),
        kit::localized(kBufferingMessage), kit::localized(kCancelButton),
        std::vector<std::string>{},
        [weak, stream = ownStream](kit::ProgressAlert& alert, int buttonIndex) {
            if (buttonIndex != alert.cancelButtonIndex()) return;
            auto self = weak.lock();
            if (!self || !stream) return;
            // Cancel acts on the stream this alert was made for, and on nothing newer.
            kit::Application::shared().setNetworkActivityIndicatorVisible(false);
            const bool running = self->stream_ == stream;
            if (stream->connection) stream->connection->cancel();
            if (self->connection_ == stream->connection) self->connection_.reset();
            stream->connection.reset();
            if (stream->file) stream->file->closeFile();
            kit::FileManager::defaultManager()->removeItemAtPath(stream->filePath);
            // A newer stream keeps its flags; otherwise the page is idle again.
            if (running || !self->stream_) {
                if (running) self->stream_.reset();
                self->bFileDownload_ = false;
                self->isDownloadReady_ = false;
                ++self->deferredGeneration_;
            }
        });
    alert->setMode(kit::ProgressAlertMode::progress);
    alert->setBackgroundColor(kit::Color::whiteColor());
    alert->setAlpha(1);
    alert->setProgress(0);
    downloadProgressAlert_ = alert;
}

// ---- The stream's answers

void SGWebViewController::streamDidReceiveResponse(const kit::URLResponse& response) {
    takeResponse(response, true);
    isDownloadReady_ = false;
    receivedLength_ = 0;
    if (auto alert = stream_->alert.lock()) {
        deferFromVersion8([alert](SGWebViewController&) { alert->show(); });
    }
    httpBodyForSubmit_.reset();
}

std::optional<kit::CachedURLResponse> SGWebViewController::willCacheResponse(
    kit::URLConnection& connection, const kit::CachedURLResponse& proposed) {
    if (isRunningStream(connection)) return std::nullopt;
    return proposed;
}

void SGWebViewController::streamDidReceiveData(const kit::Data& data) {
    receivedLength_ += static_cast<std::int64_t>(data.length());
    const float received = static_cast<float>(receivedLength_);
    const float total = static_cast<float>(totalFileSize_.value_or(kDefaultTotalFileSize));
    const float fraction = received / total;
    auto alert = stream_->alert.lock();
    if (alert) alert->setProgress(10 * received / total);
    if (stream_->file) stream_->file->writeData(data);
    if (fraction > 0.1f && !isDownloadReady_) {
        if (alert) alert->dismiss();
        isDownloadReady_ = true;
        playMovieAtURL(kit::URL::fileURLWithPath(stream_->filePath), true);
    }
}

void SGWebViewController::streamDidFinish() {
    endStream();
}

void SGWebViewController::endStream() {
    if (!stream_) return;
    auto stream = std::move(stream_);
    if (stream->connection) {
        stream->connection->cancel();
        if (connection_ == stream->connection) connection_.reset();
        stream->connection.reset();
    }
    if (stream->file) stream->file->closeFile();
    stream->file.reset();
}

void SGWebViewController::setBFileDownload(bool downloading) {
    if (!downloading) endStream();
    bFileDownload_ = downloading;
}

void SGWebViewController::cancelConnection() {
    if (connection_ && isRunningStream(*connection_)) {
        endStream();
        return;
    }
    if (connection_) connection_->cancel();
    connection_.reset();
}

}  // namespace tavrin
