#pragma once

// A delegate for a media resource loader, in two sets of behaviour:
// - handlers by scheme that answer a loading request at once: "rdtp" redirects to "http", "cplp"
//   answers a generated playlist, "ckey" and "tor" load keys, "http" loads the body (each fetch
//   synchronous, through the URL-loading system and so the app's protocol). A request that cannot
//   be answered finishes with error 400 of the URL domain.
// - a streaming loader: the first loading request starts one fetch (its URL's scheme made
//   "http"), and every pending request gets, as the bytes arrive, exactly the bytes of its range
//   from where it stands; complete ones finish and leave the list, cancelled ones leave it, and a
//   failed fetch finishes every pending one with an error of the URL domain. At the end the whole
//   body is written atomically to "cacheDir/fileName", unless either is empty.
//
// Nothing in the app makes one or gives it to a loader. Main thread (the streaming loader's
// fetch reports on the run loop of the thread that made it).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Data.h"
#include "kit/media/AssetResourceLoadingRequest.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLConnection.h"

namespace tavrin {

class APLCustomAVARLDelegate : public kit::URLConnectionDelegate,
                               public std::enable_shared_from_this<APLCustomAVARLDelegate> {
  public:
    using LoadingRequest = std::shared_ptr<kit::AssetResourceLoadingRequest>;
    // How many segments the generated playlist lists.
    static constexpr int kPlaylistElements = 150;

    APLCustomAVARLDelegate() = default;

    static bool isRedirectSchemeValid(const std::string& scheme);
    static bool isCustomPlaylistSchemeValid(const std::string& scheme);
    static bool isCustomKeySchemeValid(const std::string& scheme);
    static bool isStandardSchemeValid(const std::string& scheme);
    static bool isTorSchemeValid(const std::string& scheme);
    static bool schemeSupported(const std::string& scheme);

    // Finishes `request` with error `code` of the URL domain.
    static void reportError(kit::AssetResourceLoadingRequest& request, long code);

    // The scheme handlers; each answers true and finishes the request.
    static bool handleRedirectRequest(kit::AssetResourceLoadingRequest& request);
    static bool handleCustomPlaylistRequest(kit::AssetResourceLoadingRequest& request);
    static bool handleCustomKeyRequest(kit::AssetResourceLoadingRequest& request);
    static bool handleTorKeyRequest(kit::AssetResourceLoadingRequest& request);
    static bool handleStandardRequest(kit::AssetResourceLoadingRequest& request);

    // A request for `request`'s URL with every "rdtp" made "http"; nothing when none can be made.
    static std::optional<kit::URLRequest> generateRedirectURL(const kit::URLRequest& request);
    // The generated playlist: made by the first call of the process; later calls get that one
    // whatever they pass.
    static std::string getCustomPlaylist(const std::string& segmentPrefix,
                                         const std::string& keyPrefix, int totalElements);
    // The bytes of `url` with every "ckey" (getTorKey: "tor") made "http".
    static std::optional<kit::Data> getKey(const kit::URL& url);
    static std::optional<kit::Data> getTorKey(const kit::URL& url);

    // The streaming loader.
    bool shouldWaitForLoadingOfRequestedResource(const LoadingRequest& request);
    void didCancelLoadingRequest(const LoadingRequest& request);
    void processPendingRequests();
    void fillInContentInformation(kit::AssetResourceLoadingContentInformationRequest* information);
    // Hands `request` the bytes it lacks that have arrived; true when it has all it asked for.
    bool respondWithDataForRequest(kit::AssetResourceLoadingDataRequest* request);

    void didReceiveResponse(kit::URLConnection& connection,
                            const std::shared_ptr<const kit::URLResponse>& response) override;
    void didReceiveData(kit::URLConnection& connection, const kit::Data& data) override;
    void didFinishLoading(kit::URLConnection& connection) override;
    void didFailWithError(kit::URLConnection& connection, const kit::Error& error) override;

    const std::vector<LoadingRequest>& pendingRequests() const { return pendingRequests_; }
    const std::string& songData() const { return songData_; }
    void setCacheDir(std::string dir) { cacheDir_ = std::move(dir); }
    void setFileName(std::string name) { fileName_ = std::move(name); }

  private:
    std::string songData_;
    std::string mediaData_;
    std::shared_ptr<kit::URLConnection> connection_;
    std::shared_ptr<const kit::URLResponse> response_;
    std::vector<LoadingRequest> pendingRequests_;
    std::string cacheDir_;
    std::string fileName_;
};

}  // namespace tavrin
