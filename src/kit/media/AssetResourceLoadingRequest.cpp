/*
 * Records a delegate's answer in memory: bytes accumulate with a moving offset, and the first
 * ending decides the outcome.
 */
#include "kit/media/AssetResourceLoadingRequest.h"

namespace kit {

void AssetResourceLoadingDataRequest::respondWithData(const Data& data) {
    received_.append(reinterpret_cast<const char*>(data.bytes()), data.length());
    // An offset before the range jumps to its start: with 100 requested and 0 current, ten bytes
    // leave 110.
    if (currentOffset_ < requestedOffset_) currentOffset_ = requestedOffset_;
    currentOffset_ += std::int64_t(data.length());
}

AssetResourceLoadingRequest::AssetResourceLoadingRequest(
    URLRequest request, bool wantsContentInformation,
    std::optional<AssetResourceLoadingDataRequest> dataRequest)
    : request_(std::move(request)), data_(std::move(dataRequest)) {
    if (wantsContentInformation) contentInformation_.emplace();
}

void AssetResourceLoadingRequest::finishLoading() { finished_ = true; }

void AssetResourceLoadingRequest::finishLoadingWithError(Error error) {
    // An error arriving after the end is dropped.
    if (finished_) return;
    error_ = std::move(error);
    finished_ = true;
}

}  // namespace kit
