#pragma once

// A response kept by the URL cache: the response, its body, user info and how it may be stored
// (anywhere, in memory only, not at all). Immutable; any thread.

#include <memory>

#include "kit/foundation/Data.h"
#include "kit/foundation/Value.h"
#include "kit/net/URLResponse.h"

namespace kit {

// The platform's storage policies.
enum class URLCacheStoragePolicy : int {
    Allowed = 0,
    AllowedInMemoryOnly = 1,
    NotAllowed = 2,
};

class CachedURLResponse {
  public:
    CachedURLResponse(std::shared_ptr<const URLResponse> response, Data data,
                      Value userInfo = Value(),
                      URLCacheStoragePolicy storagePolicy = URLCacheStoragePolicy::Allowed)
        : response_(std::move(response)),
          data_(std::move(data)),
          userInfo_(std::move(userInfo)),
          policy_(storagePolicy) {}

    const std::shared_ptr<const URLResponse>& response() const { return response_; }
    const Data& data() const { return data_; }
    const Value& userInfo() const { return userInfo_; }
    URLCacheStoragePolicy storagePolicy() const { return policy_; }

  private:
    std::shared_ptr<const URLResponse> response_;
    Data data_;
    Value userInfo_;
    URLCacheStoragePolicy policy_;
};

}  // namespace kit
