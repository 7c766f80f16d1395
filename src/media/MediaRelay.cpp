/*
 * Turns a request for a relay address back into its remote URL, fetches that URL and writes the
 * answer to the client while it arrives. Connection checks the path and builds the request, then
 * returns a stream function; that function makes a Fetch as the URL connection's delegate and runs
 * the thread's run loop until the Fetch is done. Ordinary bodies go straight through, while a
 * playlist is held back until its end and rewritten so that its references lead here again.
 * Sessions and the list of fetched URLs are shared between threads under one mutex. The server has
 * to be started before addresses are made, because they contain its port.
 */
#include "media/MediaRelay.h"

#include "kit/foundation/Data.h"
#include "kit/foundation/FdSource.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/net/HTTPServer.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLProtocol.h"
#include "kit/security/SecureRandom.h"
#include "media/PlaylistURIs.h"

namespace tavrin {

namespace {

// How long a relayed fetch may run on its connection's thread: the connection's own timeout ends
// a stalled one much sooner; this only bounds the run of the loop.
constexpr double kLongestFetch = 24 * 3600;

// Copies by length, so a zero byte in the data does not end the string.
std::string text(const kit::Data& data) {
    return std::string(reinterpret_cast<const char*>(data.bytes()), data.length());
}

// A URL without a scheme gives an empty string here and so counts as not HTTP.
bool isHTTPScheme(const kit::URL& url) {
    auto scheme = kit::lowercase(url.scheme().value_or(""));
    return scheme == "http" || scheme == "https";
}

kit::HTTPServerResponse plainAnswer(int status) {
    kit::HTTPServerResponse response;
    response.status = status;
    return response;
}

}  // namespace

// One relayed fetch, on the client connection's thread: the URL connection's delegate, writing
// to the client as the answer arrives.
class MediaRelay::Fetch : public kit::URLConnectionDelegate {
  public:
    // The relay and the channel are kept as references and must outlive the callbacks. The stream
    // function in Connection meets this by staying in the run loop until the fetch is done, or
    // ending it itself. The strings are copies, so closing the session does not disturb a running
    // fetch.
    Fetch(const MediaRelay& relay, std::string session, std::string userAgent,
          std::optional<std::string> range, kit::HTTPResponseChannel& channel)
        : relay_(relay), session_(std::move(session)), userAgent_(std::move(userAgent)),
          range_(std::move(range)), channel_(channel) {}

    // A redirect's request is made anew: it gets the relay's fields and mark again.
    std::optional<kit::URLRequest> willSendRequest(
        kit::URLConnection&, const kit::URLRequest& request,
        const std::shared_ptr<const kit::URLResponse>& redirectResponse) override {
        // Without a redirect response this is the first request, which Connection has already
        // prepared.
        if (!redirectResponse) return request;
        // Connection checked only the first URL. A redirect could lead from http to another
        // scheme, so its target is checked again.
        if (!isHTTPScheme(request.url())) return std::nullopt;
        kit::MutableURLRequest next = request;
        prepare(next, userAgent_, range_);
        return next;
    }

    // Gives `request` what every relayed fetch carries.
    static void prepare(kit::MutableURLRequest& request, const std::string& userAgent,
                        const std::optional<std::string>& range) {
        request.setValue(userAgent, "User-Agent");
        if (range) request.setValue(*range, "Range");
        // Byte ranges and lengths then count the plain bytes, which are the ones the client
        // receives.
        request.setValue("identity", "Accept-Encoding");
        request.setHTTPShouldHandleCookies(false);
        request.setCachePolicy(kit::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
        kit::URLProtocol::setProperty(kit::Value(true), kRelayRequestProperty, request);
    }

    // Decides between the two ways an answer can take: passed through at once, or collected as a
    // playlist. Fields and body start empty here, so nothing from an earlier response mixes with
    // this one.
    void didReceiveResponse(kit::URLConnection& connection,
                            const std::shared_ptr<const kit::URLResponse>& response) override {
        auto http = std::dynamic_pointer_cast<const kit::HTTPURLResponse>(response);
        // A response that is not HTTP has no status of its own and is passed on as 200, without
        // any of the four fields.
        status_ = http ? http->statusCode() : 200;
        // After redirects this is the last address, and relative references in a playlist have to
        // be resolved against it.
        finalURL_ = response->url();
        const kit::HTTPHeaderFields none;
        const kit::HTTPHeaderFields& from = http ? http->allHeaderFields() : none;
        fields_.clear();
        for (const char* name :
             {"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges"}) {
            if (auto value = from.value(name)) fields_.set(name, *value);
        }
        // The protocol inflates a coded body, so its length is not the coded one any more.
        if (from.contains("Content-Encoding")) fields_.remove("Content-Length");
        // Only a successful answer is rewritten: a 404 for "/a.m3u8" passes through with its body
        // as it is.
        playlist_ = status_ >= 200 && status_ < 300 && isPlaylist(from.value("Content-Type"), *finalURL_);
        body_.clear();
        // A playlist's head has to wait, since its Content-Length is known only after the
        // rewriting.
        if (!playlist_ && !channel_.sendHead(status_, fields_)) clientGone(connection);
    }

    std::optional<kit::CachedURLResponse> willCacheResponse(
        kit::URLConnection&, const kit::CachedURLResponse&) override {
        return std::nullopt;
    }

    void didReceiveData(kit::URLConnection& connection, const kit::Data& data) override {
        // Data may still be delivered after a cancel or a failure; it is dropped.
        if (done_) return;
        if (playlist_) {
            // The chunk is added before the check, so exactly 8388608 bytes are accepted and one
            // more ends the fetch. No head has been sent for a playlist at this point, so failed()
            // can still answer 502.
            body_ += text(data);
            if (body_.size() > kMaxPlaylistBytes) {
                KIT_LOG("Media relay: a playlist longer than %zu bytes", kMaxPlaylistBytes);
                connection.cancel();
                failed();
            }
            return;
        }
        if (!channel_.sendBody(std::string_view(reinterpret_cast<const char*>(data.bytes()),
                                                data.length()))) {
            clientGone(connection);
        }
    }

    void didFinishLoading(kit::URLConnection&) override {
        if (done_) return;
        if (playlist_) {
            // finalURL_ is set whenever playlist_ is true, as didReceiveResponse assigns both.
            std::string rewritten = relay_.rewritePlaylist(session_, body_, *finalURL_);
            // The client gets the whole rewritten text, never a part of it.
            if (status_ == 206) status_ = 200;
            // The origin's range and length describe the text before rewriting. Relay addresses
            // change its size, so the range goes and the length is counted anew.
            fields_.remove("Content-Range");
            fields_.set("Content-Length", std::to_string(rewritten.size()));
            if (channel_.sendHead(status_, fields_)) channel_.sendBody(rewritten);
        }
        // The run loop in the stream function waits for this flag, so every way a fetch can end
        // has to set it.
        done_ = true;
    }

    void didFailWithError(kit::URLConnection&, const kit::Error& error) override {
        if (done_) return;
        KIT_LOG("Media relay: the fetch failed: %s", error.localizedDescription().c_str());
        failed();
    }

    // The client went away: the fetch is of no use any more.
    void clientGone(kit::URLConnection& connection) {
        // Reached from a failed write, from the client watch and after the run loop. The flag
        // makes a second call do nothing.
        if (done_) return;
        connection.cancel();
        done_ = true;
    }

    bool done() const { return done_; }

  private:
    // Answers 502 when nothing was sent yet; otherwise the cut body ends the connection.
    void failed() {
        kit::HTTPHeaderFields fields;
        fields.set("Content-Length", "0");
        // The result is not looked at, because the fetch is over either way.
        channel_.sendHead(502, fields);
        done_ = true;
    }

    const MediaRelay& relay_;
    const std::string session_;
    const std::string userAgent_;
    const std::optional<std::string> range_;
    kit::HTTPResponseChannel& channel_;
    int status_ = 0;
    // Empty until the first response arrives.
    std::optional<kit::URL> finalURL_;
    kit::HTTPHeaderFields fields_;
    bool playlist_ = false;
    std::string body_;
    bool done_ = false;
};

// The server's per-client handler: decodes relay paths and runs their fetches.
class MediaRelay::Connection : public kit::HTTPServerConnection {
  public:
    explicit Connection(MediaRelay& relay) : relay_(relay) {}

    // Returns nothing for a path that is not a live relay address, and 403 for one that decodes
    // but must not be fetched. The fetch itself starts later, when the server calls the stream
    // function.
    std::optional<kit::HTTPServerResponse> responseForRequest(
        const kit::HTTPServerRequest& request) override {
        // "/<token>/<session>/<hex>"
        auto parts = kit::split(request.target, "/");
        // "/t/1/6874" splits into "", "t", "1" and "6874". The slashes of the remote URL are
        // hidden in the hex, so a valid path has exactly four parts.
        if (parts.size() != 4 || !parts[0].empty() || parts[1] != relay_.token()) return std::nullopt;
        const std::string session = parts[2];
        auto userAgent = relay_.userAgentOf(session);
        auto bytes = kit::Data::fromHex(parts[3]);
        if (!userAgent || !bytes) return std::nullopt;
        auto remote = kit::URL::URLWithString(text(*bytes));
        if (!remote) return std::nullopt;
        if (!isHTTPScheme(*remote) || !remote->host()) return plainAnswer(403);
        if (request.method != "GET" && request.method != "HEAD") return plainAnswer(403);

        kit::MutableURLRequest fetch(*remote);
        fetch.setHTTPMethod(request.method);
        // A playlist is read whole: its rewritten text has other offsets than the origin's.
        auto range = isPlaylist(std::nullopt, *remote) ? std::nullopt : request.fields.value("Range");
        Fetch::prepare(fetch, *userAgent, range);
        // Recorded before the fetch starts, so failed fetches are listed too, while the targets of
        // redirects are not.
        relay_.recordFetch(remote->absoluteString());

        kit::HTTPServerResponse response;
        MediaRelay& relay = relay_;
        // The function runs after this method has returned, so it owns copies of all it needs
        // except the relay, which must outlive it.
        response.stream = [&relay, session, fetch, agent = *userAgent,
                           range](kit::HTTPResponseChannel& channel) {
            auto delegate = std::make_shared<Fetch>(relay, session, agent, range, channel);
            auto connection = kit::URLConnection::connectionWithRequest(fetch, delegate);
            bool gone = false;
            // The watch is declared last and so destroyed first, before the variables its callback
            // refers to.
            auto watch = channel.watchClient([&] {
                gone = true;
                delegate->clientGone(*connection);
            });
            kit::RunLoop::current()->runUntil([&] { return gone || delegate->done(); },
                                              kLongestFetch);
            // Still unfinished here means that the time limit ran out; the connection is cancelled
            // before the channel goes away.
            if (!delegate->done()) delegate->clientGone(*connection);
        };
        return response;
    }

  private:
    MediaRelay& relay_;
};

// The lock is held through the start, so two first callers cannot make two relays. A relay that
// fails to start is not kept, and the next call tries again with a new one.
std::shared_ptr<MediaRelay> MediaRelay::shared() {
    static std::mutex mutex;
    static std::shared_ptr<MediaRelay> relay;
    std::lock_guard lock(mutex);
    if (!relay) {
        auto made = std::make_shared<MediaRelay>();
        if (!made->start()) return nullptr;
        relay = made;
    }
    return relay;
}

MediaRelay::MediaRelay() {
    // 16 bytes give a token of 32 hex digits.
    auto random = kit::SecureRandom::bytes(16);
    // Without randomness the relay would be a guessable door: it then refuses to start.
    if (random) token_ = random->hex();
    server_ = std::make_unique<kit::HTTPServer>([this] { return std::make_unique<Connection>(*this); });
}

// Members are destroyed in reverse order, the mutex and the sessions before the server. Stopping
// it first happens while the state its handlers use still exists.
MediaRelay::~MediaRelay() { server_->stop(); }

// Calling it again on a running server changes nothing and returns true.
bool MediaRelay::start() {
    if (token_.empty()) {
        KIT_LOG("Media relay: no random token, not started");
        return false;
    }
    if (server_->isRunning()) return true;
    // Port 0 lets the system choose a free one; port() then tells which.
    return server_->start(0);
}

std::string MediaRelay::openSession(const std::string& userAgent) {
    std::lock_guard lock(mutex_);
    // Names count up from "1" and are not reused after a close, so an old address cannot reach a
    // newer session.
    std::string name = std::to_string(nextSession_++);
    sessions_[name] = userAgent;
    return name;
}

void MediaRelay::closeSession(const std::string& session) {
    std::lock_guard lock(mutex_);
    sessions_.erase(session);
}

std::optional<std::string> MediaRelay::userAgentOf(const std::string& session) const {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session);
    if (it == sessions_.end()) return std::nullopt;
    return it->second;
}

kit::URL MediaRelay::relayURL(const std::string& session, const kit::URL& remote) const {
    const std::string& absolute = remote.absoluteString();
    kit::Data bytes(reinterpret_cast<const std::uint8_t*>(absolute.data()), absolute.size());
    return *kit::URL::URLWithString("http://127.0.0.1:" + std::to_string(port()) + "/" + token_ +
                                    "/" + session + "/" + bytes.hex());
}

// Port and token must match this relay, but the session need not be open: the address of a closed
// one still decodes.
std::optional<std::string> MediaRelay::remoteURLOf(const std::string& relayAddress) const {
    std::string prefix = "http://127.0.0.1:" + std::to_string(port()) + "/" + token_ + "/";
    if (!kit::hasPrefix(relayAddress, prefix)) return std::nullopt;
    auto rest = relayAddress.substr(prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    auto bytes = kit::Data::fromHex(rest.substr(slash + 1));
    if (!bytes) return std::nullopt;
    return text(*bytes);
}

int MediaRelay::port() const { return server_->port(); }

std::vector<std::string> MediaRelay::fetchedURLs() const {
    std::lock_guard lock(mutex_);
    return fetched_;
}

void MediaRelay::recordFetch(const std::string& url) {
    std::lock_guard lock(mutex_);
    // Repeats are kept: a file read in several ranges appears once for each request.
    fetched_.push_back(url);
}

// Either sign is enough, so a ".m3u8" path counts even when the content type says something else.
// Without a content type the path alone decides.
bool MediaRelay::isPlaylist(const std::optional<std::string>& contentType, const kit::URL& url) {
    auto type = kit::lowercase(kit::HTTPURLResponse::mimeTypeOf(contentType).value_or(""));
    if (type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" ||
        type == "audio/mpegurl" || type == "audio/x-mpegurl" || type == "vnd.apple.mpegurl") {
        return true;
    }
    std::string path = url.path();
    return kit::hasSuffixCaseInsensitive(path, ".m3u8") || kit::hasSuffixCaseInsensitive(path, ".m3u");
}

std::string MediaRelay::rewritePlaylist(const std::string& session, const std::string& text,
                                        const kit::URL& finalURL) const {
    auto relayed = [&](std::string_view reference) -> std::optional<std::string> {
        auto resolved = kit::URL::URLWithString(kit::trimWhitespaceAndNewlines(reference), finalURL);
        if (!resolved) return std::nullopt;
        return relayURL(session, *resolved).absoluteString();
    };
    return rewritePlaylistURIs(text, relayed);
}

}  // namespace tavrin
