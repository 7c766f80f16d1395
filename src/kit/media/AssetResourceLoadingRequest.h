#pragma once

// The stand-in for the platform's asset resource loading request: what a media resource loader
// hands its delegate for a URL of a scheme it does not load itself. The delegate answers with a
// redirect and a response, with data, or with an error, then finishes the request. Nothing in the
// app makes a resource loader; the requests are made by whoever drives a loader delegate.
//
// One thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Data.h"
#include "kit/foundation/Error.h"
#include "kit/net/URLRequest.h"
#include "kit/net/URLResponse.h"

namespace kit {

// What the loader wants to know of the resource before its bytes.
struct AssetResourceLoadingContentInformationRequest {
    // A uniform type identifier ("public.mpeg-4").
    std::string contentType;
    bool byteRangeAccessSupported = false;
    std::int64_t contentLength = 0;
};

// The part of the resource the loader asks for, and what it was given so far.
class AssetResourceLoadingDataRequest {
  public:
    AssetResourceLoadingDataRequest(std::int64_t requestedOffset, std::int64_t requestedLength,
                                    std::int64_t currentOffset = 0)
        : requestedOffset_(requestedOffset), requestedLength_(requestedLength),
          currentOffset_(currentOffset) {}

    std::int64_t requestedOffset() const { return requestedOffset_; }
    std::int64_t requestedLength() const { return requestedLength_; }
    // Where the next bytes go: the requested offset plus what was given, unless set otherwise.
    std::int64_t currentOffset() const { return currentOffset_; }
    // Hands over the next bytes of the requested range.
    void respondWithData(const Data& data);
    // Every byte handed over, in order.
    const std::string& received() const { return received_; }

  private:
    std::int64_t requestedOffset_;
    std::int64_t requestedLength_;
    std::int64_t currentOffset_;
    std::string received_;
};

class AssetResourceLoadingRequest {
  public:
    // A request for `request`, with a content-information request and a data request when given.
    explicit AssetResourceLoadingRequest(
        URLRequest request, bool wantsContentInformation = false,
        std::optional<AssetResourceLoadingDataRequest> dataRequest = std::nullopt);

    const URLRequest& request() const { return request_; }

    const std::optional<URLRequest>& redirect() const { return redirect_; }
    void setRedirect(URLRequest redirect) { redirect_ = std::move(redirect); }
    const std::shared_ptr<const URLResponse>& response() const { return response_; }
    void setResponse(std::shared_ptr<const URLResponse> response) { response_ = std::move(response); }

    // Null when the loader asks for none.
    AssetResourceLoadingContentInformationRequest* contentInformationRequest() {
        return contentInformation_ ? &*contentInformation_ : nullptr;
    }
    AssetResourceLoadingDataRequest* dataRequest() { return data_ ? &*data_ : nullptr; }

    // Ends the request (once; later calls change nothing).
    void finishLoading();
    void finishLoadingWithError(Error error);
    bool isFinished() const { return finished_; }
    // The error it finished with, if any.
    const std::optional<Error>& error() const { return error_; }

  private:
    URLRequest request_;
    std::optional<URLRequest> redirect_;
    std::shared_ptr<const URLResponse> response_;
    std::optional<AssetResourceLoadingContentInformationRequest> contentInformation_;
    std::optional<AssetResourceLoadingDataRequest> data_;
    bool finished_ = false;
    std::optional<Error> error_;
};

}  // namespace kit
