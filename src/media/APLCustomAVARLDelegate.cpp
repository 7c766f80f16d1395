/*
 * Answers a media loader's requests along two separate paths. The static handlers work on one
 * request at a time: they rewrite the scheme in its URL, then redirect, generate or load, and
 * finish the request before returning. The instance methods instead queue requests and share one
 * connection, whose callbacks gather the body in songData_. A new request, a response, a chunk and
 * the end of the load all run processPendingRequests, which measures each queued request against
 * what songData_ holds by then. Offsets in the requests are therefore positions in songData_.
 */
#include "media/APLCustomAVARLDelegate.h"

#include <algorithm>
#include <mutex>

#include "kit/foundation/AtomicFile.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Strings.h"
#include "kit/media/TypeIdentifiers.h"

namespace tavrin {

namespace {

constexpr long kBadRequest = 400;

// `url`'s text with every `from` replaced by `to`, as a URL.
std::optional<kit::URL> replacedURL(const kit::URL& url, std::string_view from, std::string_view to) {
    return kit::URL::URLWithString(kit::replaceAll(url.absoluteString(), from, to));
}

// Blocks the calling thread until the fetch returns. An empty `url` passes through as an empty
// result, so callers can hand in what replacedURL gives them and let answerWith turn it into the
// error.
std::optional<kit::Data> loadSynchronously(const std::optional<kit::URL>& url) {
    if (!url) return std::nullopt;
    return kit::URLConnection::sendSynchronousRequest(kit::URLRequest(*url));
}

// Answers `request` with `bytes` and finishes it; error 400 without bytes.
bool answerWith(kit::AssetResourceLoadingRequest& request, const std::optional<kit::Data>& bytes) {
    if (!bytes) {
        APLCustomAVARLDelegate::reportError(request, kBadRequest);
        return true;
    }
    // A request may carry no data part; it is then finished without handing over bytes.
    if (auto* data = request.dataRequest()) data->respondWithData(*bytes);
    request.finishLoading();
    return true;
}

}  // namespace

// These checks compare the bare scheme exactly and with case: "rdtp" matches, while "RDTP" and
// "rdtp:" do not, and "https" matches none of them.
bool APLCustomAVARLDelegate::isRedirectSchemeValid(const std::string& scheme) { return scheme == "rdtp"; }
bool APLCustomAVARLDelegate::isCustomPlaylistSchemeValid(const std::string& scheme) { return scheme == "cplp"; }
bool APLCustomAVARLDelegate::isCustomKeySchemeValid(const std::string& scheme) { return scheme == "ckey"; }
bool APLCustomAVARLDelegate::isStandardSchemeValid(const std::string& scheme) { return scheme == "http"; }
bool APLCustomAVARLDelegate::isTorSchemeValid(const std::string& scheme) { return scheme == "tor"; }

bool APLCustomAVARLDelegate::schemeSupported(const std::string& scheme) {
    return isRedirectSchemeValid(scheme) || isCustomPlaylistSchemeValid(scheme) ||
           isCustomKeySchemeValid(scheme) || isStandardSchemeValid(scheme) || isTorSchemeValid(scheme);
}

void APLCustomAVARLDelegate::reportError(kit::AssetResourceLoadingRequest& request, long code) {
    request.finishLoadingWithError(kit::Error(kit::kURLErrorDomain, code));
}

std::optional<kit::URLRequest> APLCustomAVARLDelegate::generateRedirectURL(
    const kit::URLRequest& request) {
    auto url = replacedURL(request.url(), "rdtp", "http");
    if (!url) return std::nullopt;
    return kit::URLRequest(*url);
}

bool APLCustomAVARLDelegate::handleRedirectRequest(kit::AssetResourceLoadingRequest& request) {
    auto redirect = generateRedirectURL(request.request());
    if (!redirect) {
        reportError(request, kBadRequest);
        return true;
    }
    // The redirect and its 302 response must both be in place before finishLoading, which ends the
    // request.
    request.setRedirect(*redirect);
    request.setResponse(std::make_shared<kit::HTTPURLResponse>(redirect->url(), 302, "",
                                                               kit::HTTPHeaderFields()));
    request.finishLoading();
    return true;
}

std::string APLCustomAVARLDelegate::getCustomPlaylist(const std::string& segmentPrefix,
                                                      const std::string& keyPrefix,
                                                      int totalElements) {
    static std::once_flag once;
    static std::string playlist;
    // The text is built under call_once, so threads racing on the first call wait for the finished
    // string. After that it is only read, and each caller gets a copy.
    std::call_once(once, [&] {
        playlist = "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:EVENT\n#EXT-X-TARGETDURATION:10\n"
                   "#EXT-X-VERSION:3\n#EXT-X-MEDIA-SEQUENCE:0\n";
        for (int i = 0; i < totalElements; ++i) {
            playlist += "#EXTINF:10, no desc\n";
            // A key tag holds for the segments listed after it, so one tag ahead of the first
            // segment's address covers the whole list with the same key and IV.
            if (i == 0) {
                playlist += "#EXT-X-KEY:METHOD=AES-128,URI=\"" + keyPrefix +
                            "/crypt0.key\", IV=0x9d02c7a1f4e6b358d2a0c9e7f1b4a062\n";
            }
            playlist += segmentPrefix + "/fileSequence" + std::to_string(i) + ".ts\n";
        }
        playlist += "#EXT-X-ENDLIST";
    });
    return playlist;
}

bool APLCustomAVARLDelegate::handleCustomPlaylistRequest(kit::AssetResourceLoadingRequest& request) {
    std::string text = kit::replaceAll(request.request().url().absoluteString(), "cplp", "rdtp");
    auto slash = text.rfind('/');
    if (slash == std::string::npos) {
        reportError(request, kBadRequest);
        return true;
    }
    std::string segments = text.substr(0, slash);
    std::string keys = kit::replaceAll(segments, "rdtp", "ckey");
    return answerWith(request, kit::Data(getCustomPlaylist(segments, keys, kPlaylistElements)));
}

std::optional<kit::Data> APLCustomAVARLDelegate::getKey(const kit::URL& url) {
    return loadSynchronously(replacedURL(url, "ckey", "http"));
}

std::optional<kit::Data> APLCustomAVARLDelegate::getTorKey(const kit::URL& url) {
    return loadSynchronously(replacedURL(url, "tor", "http"));
}

bool APLCustomAVARLDelegate::handleCustomKeyRequest(kit::AssetResourceLoadingRequest& request) {
    return answerWith(request, getKey(request.request().url()));
}

bool APLCustomAVARLDelegate::handleTorKeyRequest(kit::AssetResourceLoadingRequest& request) {
    return answerWith(request, getTorKey(request.request().url()));
}

bool APLCustomAVARLDelegate::handleStandardRequest(kit::AssetResourceLoadingRequest& request) {
    return answerWith(request, loadSynchronously(request.request().url()));
}

bool APLCustomAVARLDelegate::shouldWaitForLoadingOfRequestedResource(const LoadingRequest& request) {
    // connection_ is set only here and never reset, so one delegate serves the media of one URL.
    // If no URL can be made it stays null, and the next request tries again.
    if (!connection_) {
        std::string text = request->request().url().absoluteString();
        auto colon = text.find(':');
        auto url = colon == std::string::npos ? std::nullopt
                                              : kit::URL::URLWithString("http" + text.substr(colon));
        if (url) {
            // shared_from_this needs the delegate to be owned by a shared_ptr already; otherwise
            // it throws std::bad_weak_ptr.
            connection_ = kit::URLConnection::connectionWithRequest(kit::URLRequest(*url),
                                                                    shared_from_this());
        }
    }
    KIT_LOG("pendingRequests:%zu", pendingRequests_.size());
    pendingRequests_.push_back(request);
    // The bytes may already be here, and after the load has ended no callback would come to serve
    // this request.
    processPendingRequests();
    return true;
}

void APLCustomAVARLDelegate::didCancelLoadingRequest(const LoadingRequest& request) {
    // Matches by pointer, so just this request object leaves the list; one that has already left
    // it is ignored.
    std::erase(pendingRequests_, request);
}

void APLCustomAVARLDelegate::processPendingRequests() {
    KIT_LOG("processPendingRequests:%d", int(pendingRequests_.size()));
    // Finished requests are gathered first and erased after the loop, because erasing from
    // pendingRequests_ while iterating over it would invalidate the iterators.
    std::vector<LoadingRequest> completed;
    for (const auto& request : pendingRequests_) {
        fillInContentInformation(request->contentInformationRequest());
        if (respondWithDataForRequest(request->dataRequest())) {
            request->finishLoading();
            completed.push_back(request);
        }
    }
    for (const auto& request : completed) std::erase(pendingRequests_, request);
}

void APLCustomAVARLDelegate::fillInContentInformation(
    kit::AssetResourceLoadingContentInformationRequest* information) {
    // Until the response arrives there is nothing to fill in; didReceiveResponse runs another pass
    // over the queue.
    if (!information || !response_) return;
    information->contentType =
        kit::preferredTypeIdentifierForMIMEType(response_->MIMEType().value_or(""));
    information->byteRangeAccessSupported = true;
    information->contentLength = response_->expectedContentLength();
}

bool APLCustomAVARLDelegate::respondWithDataForRequest(kit::AssetResourceLoadingDataRequest* request) {
    if (!request) return false;
    // A current offset of 0 is taken as nothing delivered yet, so the start falls back to the
    // requested offset.
    const std::int64_t start =
        request->currentOffset() != 0 ? request->currentOffset() : request->requestedOffset();
    const auto arrived = std::int64_t(songData_.size());
    // Besides waiting for more bytes, this keeps `start` within songData_, since substr throws
    // when its position is past the end.
    if (arrived < start) return false;
    const std::int64_t end = request->requestedOffset() + request->requestedLength();
    // With offset 1000, length 500, current offset 1200 and 1300 bytes arrived, start is 1200, end
    // is 1500 and 100 bytes go out. The result is false, as 1300 is short of 1500.
    const std::int64_t available = std::max<std::int64_t>(0, std::min(end, arrived) - start);
    KIT_LOG("data:%d,,,(%lld,%d)", int(arrived), static_cast<long long>(start), int(available));
    if (available > 0) {
        request->respondWithData(kit::Data(std::string_view(songData_).substr(std::size_t(start),
                                                                             std::size_t(available))));
    }
    return arrived >= end;
}

void APLCustomAVARLDelegate::didReceiveResponse(kit::URLConnection&,
                                                const std::shared_ptr<const kit::URLResponse>& response) {
    // Offsets count from the start of the current response's body, so bytes kept from an earlier
    // response would shift every range.
    songData_.clear();
    mediaData_.clear();
    response_ = response;
    processPendingRequests();
}

void APLCustomAVARLDelegate::didReceiveData(kit::URLConnection&, const kit::Data& data) {
    // mediaData_ holds just the latest chunk, while songData_ grows to the whole body.
    mediaData_.assign(reinterpret_cast<const char*>(data.bytes()), data.length());
    songData_ += mediaData_;
    processPendingRequests();
}

void APLCustomAVARLDelegate::didFinishLoading(kit::URLConnection&) {
    // Requests are served from memory before the write, so a failed write is only logged and does
    // not affect them.
    processPendingRequests();
    if (cacheDir_.empty() || fileName_.empty()) {
        KIT_LOG("No place to keep the loaded media: the final write is skipped");
        return;
    }
    if (auto error = kit::AtomicFile::write(cacheDir_ + "/" + fileName_, songData_)) {
        KIT_LOG("Could not keep the loaded media: %s", error->localizedDescription().c_str());
    }
}

void APLCustomAVARLDelegate::didFailWithError(kit::URLConnection&, const kit::Error& error) {
    KIT_LOG("The media fetch failed: %s", error.localizedDescription().c_str());
    // The list is emptied before any request is finished, so a call back into this delegate
    // meanwhile cannot change the vector being looped over. The clear() is there because a
    // moved-from vector has no guaranteed content.
    auto pending = std::move(pendingRequests_);
    pendingRequests_.clear();
    for (const auto& request : pending) {
        request->finishLoadingWithError(kit::Error(kit::kURLErrorDomain, error.code()));
    }
}

}  // namespace tavrin
