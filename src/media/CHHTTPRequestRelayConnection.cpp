#include "media/CHHTTPRequestRelayConnection.h"

#include <unicode/utf8.h>

#include "kit/foundation/Data.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/URL.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLProtocol.h"
#include "media/MediaRelay.h"
#include "media/PlaylistURIs.h"

namespace tavrin {

namespace {

// How long the connection's thread may wait on one fetch: the fetch's own 45 s timeout ends a
// stalled one much sooner; this only bounds the run of the loop.
constexpr double kLongestFetch = 24 * 3600;

// The part of `path` before its last "?"; nothing when it holds none.
std::optional<std::string> beforeQuery(const std::string& path) {
    auto at = path.rfind('?');
    if (at == std::string::npos) return std::nullopt;
    return path.substr(0, at);
}

// Whether `text` ends in a name matching `extensions` (a regex alternation), ignoring case.
bool endsWithExtension(const std::string& text, const char* extensions) {
    // The kit matches whole strings: anything may come first.
    auto matched =
        kit::matchesRegex(text, std::string(R"([\s\S]*\.()") + extensions + ")$", true);
    return matched.ok() && matched.value();
}

bool validUTF8(const std::string& text) {
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    while (at < length) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool isAbsoluteHTTP(std::string_view address) {
    return kit::hasPrefixCaseInsensitive(address, "http://") ||
           kit::hasPrefixCaseInsensitive(address, "https://");
}

}  // namespace

// The URL connection's delegate during one fetch: gathers the bytes and says when it has ended.
class CHHTTPRequestRelayConnection::Fetch : public kit::URLConnectionDelegate {
  public:
    explicit Fetch(std::optional<std::string>& response) : response_(response) {}

    void didReceiveResponse(kit::URLConnection&,
                            const std::shared_ptr<const kit::URLResponse>&) override {}
    void didReceiveData(kit::URLConnection&, const kit::Data& data) override {
        if (!response_) response_.emplace();
        response_->append(reinterpret_cast<const char*>(data.bytes()), data.length());
    }
    std::optional<kit::CachedURLResponse> willCacheResponse(
        kit::URLConnection&, const kit::CachedURLResponse&) override {
        return std::nullopt;
    }
    void didFinishLoading(kit::URLConnection&) override { done_ = true; }
    void didFailWithError(kit::URLConnection&, const kit::Error& error) override {
        KIT_LOG("The relay's fetch failed: %s", error.localizedDescription().c_str());
        done_ = true;
    }
    bool done() const { return done_; }

  private:
    std::optional<std::string>& response_;
    bool done_ = false;
};

CHHTTPRequestRelayConnection::CHHTTPRequestRelayConnection(std::function<std::string()> base)
    : base_(std::move(base)) {}

std::optional<kit::HTTPServerResponse> CHHTTPRequestRelayConnection::responseForRequest(
    const kit::HTTPServerRequest& request) {
    auto body = httpResponseForMethod(request.method, request.target);
    if (!body) return std::nullopt;
    kit::HTTPServerResponse response;
    response.body = std::move(*body);
    return response;
}

std::optional<std::string> CHHTTPRequestRelayConnection::httpResponseForMethod(
    const std::string&, const std::string& uri) {
    const std::string base = base_();
    // "http://127.0.0.1:<port>/<token>" -> "/<token>/"
    auto slash = base.find('/', std::string_view("http://").size());
    if (slash == std::string::npos) return std::nullopt;
    const std::string prefix = base.substr(slash) + "/";
    if (prefix.size() < 3 || !kit::hasPrefix(uri, prefix)) return std::nullopt;
    const std::string path = uri.substr(prefix.size() - 1);

    bool qualifies = path.find(".m3u8") != std::string::npos ||
                     path.find(".ts") != std::string::npos ||
                     path.find(".m3u") != std::string::npos || isM3U8(path) || isTS(path);
    if (!qualifies) return std::nullopt;

    KIT_LOG("path for request:%s", path.c_str());
    fetch(path.substr(1));

    std::optional<std::string> answer;
    if (!response_) {
        answer = std::nullopt;
    } else if (kit::hasSuffix(path, ".ts") || isTS(path)) {
        answer = *response_;
    } else if (kit::hasSuffix(path, ".m3u8") || kit::hasSuffix(path, ".m3u") || isM3U8(path)) {
        if (validUTF8(*response_)) {
            KIT_LOG("before m3u8Content:%s", response_->c_str());
            answer = rewritePlaylist(*response_, base);
        }
    }
    // The buffer stays made: the next request of this connection starts from no bytes.
    if (response_) response_->clear();
    return answer;
}

void CHHTTPRequestRelayConnection::fetch(const std::string& remote) {
    auto url = kit::URL::URLWithString(remote);
    if (!url) {
        KIT_LOG("The relay cannot read the address %s", remote.c_str());
        return;
    }
    kit::MutableURLRequest request(*url, kit::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                                   kFetchTimeout);
    request.setValue("identity", "Accept-Encoding");
    kit::URLProtocol::setProperty(kit::Value(true), MediaRelay::kRelayRequestProperty, request);
    // The thread's priority is not raised: the server's threads are alike here, and the fetch
    // waits on the network, not on the processor.
    auto delegate = std::make_shared<Fetch>(response_);
    auto connection = kit::URLConnection::connectionWithRequest(request, delegate);
    kit::RunLoop::current()->runUntil([&] { return delegate->done(); }, kLongestFetch);
    if (!delegate->done()) connection->cancel();
}

bool CHHTTPRequestRelayConnection::isM3U8(const std::string& path) {
    auto head = beforeQuery(path);
    bool yes = head && endsWithExtension(*head, "m3u|m3u8");
    KIT_LOG("%s:%s", yes ? "isM3U8=YES" : "isM3U8=NO", path.c_str());
    return yes;
}

bool CHHTTPRequestRelayConnection::isTS(const std::string& path) {
    auto head = beforeQuery(path);
    bool yes = head && endsWithExtension(*head, "ts");
    KIT_LOG("%s:%s", yes ? "isTS=YES" : "isTS=NO", path.c_str());
    return yes;
}

bool CHHTTPRequestRelayConnection::isStreamableFile(const std::string& name) {
    return endsWithExtension(beforeQuery(name).value_or(name),
                             "mp3|m4a|aac|wav|3gp|m4v|mov|mp4|ts|m3u8|m3u");
}

bool CHHTTPRequestRelayConnection::isPlayableFile(const std::string& name) {
    return endsWithExtension(beforeQuery(name).value_or(name), "mp3|m4a|aac|wav|3gp|m4v|mov|mp4|ts");
}

std::string CHHTTPRequestRelayConnection::rewritePlaylist(const std::string& text,
                                                          const std::string& base) {
    if (kit::lowercase(text).find(kit::lowercase(base)) != std::string::npos) return text;
    return rewritePlaylistURIs(text, [&](std::string_view address) -> std::optional<std::string> {
        if (!isAbsoluteHTTP(address)) return std::nullopt;
        return base + "/" + std::string(address);
    });
}

}  // namespace tavrin
