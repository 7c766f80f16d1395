/*
 * Loads web requests through a local SOCKS proxy and reports the outcome to a URL-loading client.
 * The constructor takes a settings snapshot and builds the HTTP message; startLoading remembers
 * the calling run loop and opens a stream, whose events come back through streamHandleEvent. There
 * the header step runs first and either settles the answer itself (playlist, redirect, 304,
 * challenge, error) or hands the response to the client, after which body bytes are forwarded as
 * they come or, when coded, collected and inflated at the end. stopLoading and the answers to a
 * challenge are moved to that run loop, since stream, response, buffer and challenge carry no
 * lock. Because fail is silent once stopped_ is set, ending paths report first and set the flag
 * afterwards.
 */
#include "browser/SGHTTPURLProtocol.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <tuple>

#include "browser/BrowserNotifications.h"
#include "browser/SGHTTPAuthenticationChallenge.h"
#include "media/MediaRelay.h"
#include "settings/UserAgentTable.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Locale.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookie.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/HTTPRequest.h"
#include "kit/net/URLCache.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {

namespace {

// The app's own service requests (kit::HTTPRequest) carry passwords and keys, and ask their
// servers with conditions of their own.
bool isServiceRequest(const kit::URLRequest& request) {
    // The mark on the request has two effects here: openHttpStream checks the certificate even if
    // the user turned the check off, and parseStreamHttpHeader passes a 304 on instead of
    // answering from the cache.
    return kit::URLProtocol::propertyForKey(kit::HTTPRequest::kAlwaysValidateCertificateProperty,
                                            request)
        .boolValue();
}

constexpr const char* kUntrustedServerDescription =
    "Cannot Verify Server Identity.  To ignore this error go to: App Settings > Validate SSL "
    "Certificate to NO";
constexpr const char* kUnusableChallengeDescription =
    "Unable to create authentication challenge.  To ignore this error App Settings > Ignore Auth "
    "Error(s) to YES";
// Used with the Cocoa error domain. It also ends a load that was redirected, where the client
// already holds the follow-up request.
constexpr long kUserCancelledCode = 3072;
constexpr long kServerCertificateUntrustedCode = -1202;
// The stream's codes for an answer that was not HTTP and for a connection that ended early.
constexpr long kBadServerResponseCode = -1011;
constexpr long kConnectionLostCode = -1005;

// The collected body's buffer is reserved from Content-Length only up to this.
constexpr std::size_t kMaximumReservedBuffer = 1u << 20;
constexpr std::size_t kDefaultReservedBuffer = 512u << 10;
// Bytes taken per read. For an uncoded body the client is asked between two such reads whether it
// wants a pause.
constexpr std::size_t kReadChunk = 1024;

// The providers the loads read from any thread.
struct Providers {
    // Guards both functions below. Readers copy a function out under the lock and call the copy
    // after releasing it.
    std::mutex mutex;
    SGHTTPURLProtocol::SocksPortProvider port;
    SGHTTPURLProtocol::SettingsProvider settings;
};

Providers& providers() {
    // Built on first use, which the language makes thread-safe for a local static, so a load on
    // any thread may be the first caller.
    static kit::NoDestructor<Providers> instance;
    return *instance;
}

std::int64_t integerSetting(const kit::Value& settings, const char* key) {
    return settings[key].integerValue();
}

// Certificates are checked unless the user explicitly turned the check off: a missing value
// (before the launch registered it) must not leave the server unchecked.
bool validatesSSLCertificates() {
    auto value = kit::UserDefaults::standard()->objectForKey(kValidateSSLCertKey);
    return value.isNull() || value.boolValue();
}

// A key that is missing or not a string gives an empty string, so callers that must tell "not
// configured" apart test for empty.
std::string infoString(const char* key) {
    return kit::Bundle::main()->objectForInfoDictionaryKey(key).string().value_or("");
}

// Expects the scheme in lower case: "https" gives 443 and everything else, "HTTPS" included, gives
// 80.
int defaultPort(const std::string& lowerScheme) {
    return lowerScheme == "https" ? 443 : 80;
}

// scheme, host and port: what makes two URLs the same origin.
std::tuple<std::string, std::string, int> originOf(const kit::URL& url) {
    std::string scheme = kit::lowercase(url.scheme().value_or(""));
    return {scheme, kit::lowercase(url.host().value_or("")),
            url.port().value_or(defaultPort(scheme))};
}

// Owns one zlib inflation stream.
class Inflater {
  public:
    // windowBits selects the wrapper zlib expects. If the setup fails, ready_ stays false,
    // inflateAll returns empty and the destructor does not release a stream that was never set up.
    explicit Inflater(int windowBits) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    // A copy would share zlib's internal state, and both destructors would then release it.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The inflated `input`; empty when it is not a complete stream of the coding or its output
    // would pass `limit` bytes (`tooLarge` then says so).
    std::optional<std::vector<std::uint8_t>> inflateAll(const std::vector<std::uint8_t>& input,
                                                        std::size_t limit, bool& tooLarge) {
        // Set on every call, so the caller's variable is meaningful after an early return too. The
        // stream is not reset between calls: one Inflater serves one body.
        tooLarge = false;
        if (!ready_) return std::nullopt;
        std::vector<std::uint8_t> output;
        std::uint8_t chunk[64 * 1024];
        std::size_t offset = 0;
        while (true) {
            if (stream_.avail_in == 0 && offset < input.size()) {
                // avail_in is a uInt, which can be narrower than size_t, so large input is fed in
                // slices of at most 1 GiB. An input of 2.5 GiB would go in as 1, 1 and 0.5 GiB.
                std::size_t slice = std::min<std::size_t>(input.size() - offset, 1u << 30);
                // zlib declares next_in without const by default, but inflate only reads from it.
                stream_.next_in = const_cast<Bytef*>(input.data() + offset);
                stream_.avail_in = static_cast<uInt>(slice);
                offset += slice;
            }
            stream_.next_out = chunk;
            stream_.avail_out = sizeof chunk;
            int status = inflate(&stream_, Z_NO_FLUSH);
            std::size_t produced = sizeof chunk - stream_.avail_out;
            // Checked before the chunk is appended, so the output never grows past the limit,
            // however small the input that expands to it. Landing exactly on the limit is allowed.
            if (output.size() + produced > limit) {
                tooLarge = true;
                return std::nullopt;
            }
            output.insert(output.end(), chunk, chunk + produced);
            // Bytes that follow the end of the stream are ignored.
            if (status == Z_STREAM_END) return output;
            // Z_BUF_ERROR only means that no progress was possible. It is final once all input has
            // been handed over and used up; without this test a truncated body would loop forever.
            if (status == Z_BUF_ERROR && stream_.avail_in == 0 && offset >= input.size()) {
                return std::nullopt;  // the body ended inside the stream
            }
            if (status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
        }
    }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

// ---- Class methods ---------------------------------------------------------------------------

bool SGHTTPURLProtocol::canInitWithRequest(const kit::URLRequest& request) {
    // "hash" and "hashs" are the schemes redirect() writes for targets containing "/#/". Refusing
    // them here makes such a load fail in this class, which the page relies on.
    static const char* const refused[] = {"file", "data", "itms", "hash", "hashs", "itms-apps"};
    auto scheme = request.url().scheme();
    // A URL without a scheme is accepted.
    if (!scheme) return true;
    return std::none_of(std::begin(refused), std::end(refused),
                        [&](const char* name) { return *scheme == name; });
}

kit::URLRequest SGHTTPURLProtocol::canonicalRequestForRequest(const kit::URLRequest& request) {
    auto fragment = request.url().fragment();
    if (!fragment || fragment->empty()) return request;
    const std::string& text = request.url().absoluteString();
    auto cut = kit::URL::URLWithString(text.substr(0, text.size() - fragment->size()));
    if (!cut) return request;
    kit::URLRequest canonical = request;
    canonical.setURL(*cut);
    return canonical;
}

void SGHTTPURLProtocol::setTorSocksPortProvider(SocksPortProvider provider) {
    auto& holder = providers();
    std::lock_guard lock(holder.mutex);
    holder.port = std::move(provider);
}

std::uint64_t SGHTTPURLProtocol::torSocksPort() {
    // The provider is copied under the lock and called outside it. A provider that itself called a
    // setter here would otherwise deadlock, as std::mutex is not recursive.
    SocksPortProvider provider;
    {
        auto& holder = providers();
        std::lock_guard lock(holder.mutex);
        provider = holder.port;
    }
    // Without a provider the port is 0, which openHttpStream treats as no proxy and fails the
    // load.
    return provider ? provider() : 0;
}

void SGHTTPURLProtocol::setSettingsProvider(SettingsProvider provider) {
    auto& holder = providers();
    std::lock_guard lock(holder.mutex);
    holder.settings = std::move(provider);
}

std::shared_ptr<const kit::Value> SGHTTPURLProtocol::currentSettings() {
    SettingsProvider provider;
    {
        auto& holder = providers();
        std::lock_guard lock(holder.mutex);
        provider = holder.settings;
    }
    // Falls back in steps: the provider if one is set, otherwise the settings file, and the
    // built-in defaults when the chosen source yields null. The result is therefore never null,
    // and the constructor dereferences it without a check.
    std::shared_ptr<const kit::Value> settings = provider ? provider() : SettingsFile::current();
    return settings ? settings
                    : std::make_shared<const kit::Value>(BrowserSettings::defaultSettings());
}

std::string SGHTTPURLProtocol::torProjectDomain() {
    return infoString(kTorProjectDomainKey);
}
std::string SGHTTPURLProtocol::dailyMotionDomain() {
    return infoString(kDailyMotionDomainKey);
}
std::string SGHTTPURLProtocol::facebookOnionRedirectURL() {
    return infoString(kFacebookOnionRedirectURLKey);
}
std::string SGHTTPURLProtocol::facebookOnionLoginURL() {
    return infoString(kFacebookOnionLoginURLKey);
}

std::shared_ptr<kit::HTTPMessage> SGHTTPURLProtocol::newMessageWithURLRequest(
    const kit::URLRequest& request, const kit::Value& settings) {
    const kit::URL& url = request.url();
    auto message =
        kit::HTTPMessage::createRequest(request.HTTPMethod(), url.absoluteString(), "HTTP/1.1");
    // A null message is passed on through the constructor; startLoading tests for it and fails the
    // load.
    if (!message) return nullptr;

    // Fixed fields. Host names the port whenever it is not the scheme's own: a server on another
    // port (onion services often are) needs it to find the site.
    std::string host = url.host().value_or("");
    // A colon in the host marks an IPv6 literal, which needs brackets to keep its colons apart
    // from the port: "::1" with port 8080 becomes "[::1]:8080".
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string scheme = kit::lowercase(url.scheme().value_or(""));
    if (auto port = url.port(); port && *port != defaultPort(scheme)) {
        host += ":" + std::to_string(*port);
    }
    message->setHeaderFieldValue("Host", host);
    auto languages = kit::Locale::preferredLanguages();
    message->setHeaderFieldValue("Accept-Language",
                                 languages.empty() ? kFallbackAcceptLanguage : languages.front());
    message->setHeaderFieldValue("Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.3");
    message->setHeaderFieldValue("Accept-Encoding", "gzip,deflate");

    // The request's own fields win over the fixed ones.
    const auto& fields = request.allHTTPHeaderFields().fields();
    // Must come after the fixed fields above, since a later value replaces an earlier one of the
    // same name.
    for (const auto& [name, value] : fields) message->setHeaderFieldValue(name, value);

    // The User-Agent: only a request that has one gets one, and never its own value.
    auto spoof =
        static_cast<std::uint64_t>(integerSetting(settings, BrowserSettings::kUASpoof)) & 0xFF;
    bool torProjectSite = kit::containsCaseInsensitive(url.absoluteString(), torProjectDomain());
    // Second pass over the same fields: it replaces the User-Agent and writes the others again
    // with the value they already have. A chosen spoof wins; without one, the configured Tor check
    // site gets table entry 1 and other sites get the device's own agent.
    for (const auto& [name, value] : fields) {
        bool isUserAgent = name == "User-Agent";
        if (isUserAgent && spoof != 0) {
            message->setHeaderFieldValue(name, UserAgentTable::userAgentForSetting(spoof));
            KIT_LOG("Spoofing User-Agent");
        } else if (torProjectSite) {
            KIT_LOG("checking connected to Tor: %s", url.absoluteString().c_str());
            message->setHeaderFieldValue(
                name, isUserAgent ? UserAgentTable::userAgentForSetting(1) : value);
        } else {
            message->setHeaderFieldValue(name,
                                         isUserAgent ? UserAgentTable::deviceUserAgent() : value);
        }
    }

    auto dnt = static_cast<std::uint64_t>(integerSetting(settings, BrowserSettings::kDNT)) & 0xFF;
    // 0 sends no field at all, 1 sends "DNT: 0" and any other value of the low byte sends "DNT:
    // 1".
    if (dnt != 0) message->setHeaderFieldValue("DNT", dnt != 1 ? "1" : "0");

    // Runs after the request's own fields, so cookies from the shared storage replace a Cookie
    // field the request brought along.
    if (request.HTTPShouldHandleCookies()) {
        auto cookies = kit::HTTPCookieStorage::shared().cookiesForURL(url);
        auto cookieFields = kit::HTTPCookie::requestHeaderFieldsWithCookies(cookies);
        for (const auto& [name, value] : cookieFields.fields()) {
            message->setHeaderFieldValue(name, value);
        }
    }

    if (request.HTTPBody()) message->setBody(request.HTTPBody()->vector());
    return message;
}

kit::URLCacheStoragePolicy SGHTTPURLProtocol::cachePolicyForRequest(
    const kit::URLRequest& request, const kit::HTTPURLResponse& response) {
    // An answer whose status is not listed is never stored, whatever its headers allow: a 302 ends
    // here, a 200 goes on to the header checks.
    static const int cacheable[] = {200, 203, 206, 301, 304, 404, 410};
    if (std::find(std::begin(cacheable), std::end(cacheable), response.statusCode()) ==
        std::end(cacheable)) {
        return kit::URLCacheStoragePolicy::NotAllowed;
    }
    auto responseControl =
        kit::lowercase(response.valueForHTTPHeaderField("Cache-Control").value_or(""));
    // A substring search on the lowercased field, so "Private, No-Store" matches.
    if (responseControl.find("no-store") != std::string::npos) {
        return kit::URLCacheStoragePolicy::NotAllowed;
    }
    auto requestControl =
        kit::lowercase(request.valueForHTTPHeaderField("Cache-Control").value_or(""));
    // The request side refuses storage only when both words are present; "no-cache" or "no-store"
    // alone does not.
    if (requestControl.find("no-store") != std::string::npos &&
        requestControl.find("no-cache") != std::string::npos) {
        return kit::URLCacheStoragePolicy::NotAllowed;
    }
    // Bodies fetched over https stay out of the disk cache.
    if (kit::lowercase(request.url().scheme().value_or("")) == "https") {
        return kit::URLCacheStoragePolicy::AllowedInMemoryOnly;
    }
    return kit::URLCacheStoragePolicy::Allowed;
}

bool SGHTTPURLProtocol::isM3U8(std::string_view text) {
    auto question = text.rfind('?');
    if (question == std::string_view::npos) return false;
    auto before = text.substr(0, question);
    return kit::hasSuffixCaseInsensitive(before, ".m3u") ||
           kit::hasSuffixCaseInsensitive(before, ".m3u8");
}

bool SGHTTPURLProtocol::isOnionHost(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // the same name, rooted
    auto dot = host.rfind('.');
    // Only the last label decides: "abc.onion." loses its dot and yields "onion", while
    // "onion.example" yields "example" and is false. A bare "onion" counts as well.
    auto label = dot == std::string_view::npos ? host : host.substr(dot + 1);
    return kit::lowercase(label) == "onion";
}

// ---- The load --------------------------------------------------------------------------------

SGHTTPURLProtocol::SGHTTPURLProtocol(kit::URLRequest request,
                                     std::optional<kit::CachedURLResponse> cachedResponse,
                                     std::shared_ptr<kit::URLProtocolClient> client)
    : kit::URLProtocol(std::move(request), std::move(cachedResponse), std::move(client)),
      settings_(currentSettings()) {
    // Built from the same snapshot that the rest of the load reads. The message lives across an
    // authentication retry, which adds credentials to it instead of building a new one.
    HTTPMessage_ = newMessageWithURLRequest(this->request(), *settings_);
}

SGHTTPURLProtocol::~SGHTTPURLProtocol() = default;

std::shared_ptr<SGHTTPURLProtocol> SGHTTPURLProtocol::self() {
    // Needs a shared_ptr that already owns the object, so it cannot be called from the
    // constructor.
    return std::static_pointer_cast<SGHTTPURLProtocol>(shared_from_this());
}

// False when the work was not queued: before startLoading has recorded the loop, after stopLoading
// has taken it away, or when the loop refuses. The loop is copied out so that perform runs without
// the lock held.
bool SGHTTPURLProtocol::performOnClientThread(std::function<void()> work) {
    std::shared_ptr<kit::RunLoop> loop;
    {
        std::lock_guard lock(threadMutex_);
        loop = clientThread_;
    }
    return loop && loop->perform(std::move(work));
}

std::int64_t SGHTTPURLProtocol::setting(const char* key) const {
    // Reads the snapshot taken at construction, so a change of settings during the load cannot
    // make its steps disagree.
    return integerSetting(*settings_, key);
}

void SGHTTPURLProtocol::fail(const kit::Error& error) {
    // Nothing is reported once the load has stopped. A path that ends the load must therefore call
    // this before it sets stopped_, or the client never hears of the error.
    if (stopped_ || !client()) return;
    client()->didFailWithError(*this, error);
}

void SGHTTPURLProtocol::startLoading() {
    // A stored answer is replayed without any connection. NotAllowed keeps the client from storing
    // again what just came from the cache.
    if (const auto& cached = cachedResponse()) {
        KIT_LOG("Have cached response: %s", cached->userInfo().description().c_str());
        client()->cachedResponseIsValid(*this, *cached);
        client()->didReceiveResponse(*this, cached->response(),
                                     kit::URLCacheStoragePolicy::NotAllowed);
        client()->didLoadData(*this, cached->data());
        client()->didFinishLoading(*this);
        return;
    }
    // Also taken when the constructor got no message. The main thread is refused because the
    // stream would be scheduled on the calling thread's run loop.
    if (kit::isMainThread() || !HTTPMessage_) {
        KIT_LOG("Main thread: %s", request().url().absoluteString().c_str());
        fail(kit::Error(kit::kCocoaErrorDomain, kUserCancelledCode));
        return;
    }
    {
        std::lock_guard lock(threadMutex_);
        // Recorded before the stream opens, since the answers to a challenge are sent to this
        // loop.
        clientThread_ = kit::RunLoop::current();
    }
    openHttpStream();
}

void SGHTTPURLProtocol::stopLoading() {
    // The closure holds a strong reference, so the object outlives the queued work even if the
    // client lets go of it at once.
    auto me = self();
    auto stop = [me] {
        me->stopped_ = true;
        me->closeHttpStream();
        me->authChallenge_.reset();  // the challenge holds this protocol as its sender
        me->HTTPMessage_.reset();
    };
    std::shared_ptr<kit::RunLoop> loop;
    {
        std::lock_guard lock(threadMutex_);
        // Taking the loop out under the lock makes later calls to performOnClientThread return
        // false, so a credential that arrives after the stop is dropped.
        loop = std::move(clientThread_);
        clientThread_.reset();
    }
    // Runs directly when no loop was recorded (a cached answer, or a load that never started),
    // when already on the loop, or when the loop no longer takes work.
    if (!loop || loop->isCurrent() || !loop->perform(stop)) stop();
}

// Called by startLoading and again by useCredential with credentials added to the message. It must
// run on the client's run loop, as the stream is scheduled on the current one.
void SGHTTPURLProtocol::openHttpStream() {
    if (stopped_ || !HTTPMessage_) return;
    std::shared_ptr<kit::HTTPStream> stream =
        request().HTTPBodyStream()
            ? kit::HTTPStream::createStreamed(HTTPMessage_, request().HTTPBodyStream())
            : kit::HTTPStream::create(HTTPMessage_);
    if (!stream) {
        KIT_LOG("Could not create HTTP stream");
        fail(kit::Error::withDescription(kErrorDomain, -1, "Could not create HTTP stream"));
        return;
    }
    if (!request().allowsCellularAccess()) stream->setNoCellular(true);
    // A persistent connection needs both the request's consent and the user's pipelining setting.
    stream->setAttemptPersistentConnection(request().HTTPShouldUsePipelining() &&
                                           setting(BrowserSettings::kPipelining) != 0);
    auto serviceType = static_cast<int>(request().networkServiceType());
    // Other values leave the stream's service type untouched.
    if (serviceType >= 1 && serviceType <= 4) stream->setNetworkServiceType(serviceType);

    // The certificate is checked in the handshake, so nothing of the request reaches a server
    // that fails the check. Onion services authenticate themselves through Tor. The app's own
    // service requests carry passwords and keys: they are checked whatever the user chose.
    const bool alwaysValidated = isServiceRequest(request());
    // The stream belongs to this object and keeps both callbacks. A strong reference in them would
    // form a cycle and neither would be freed.
    std::weak_ptr<SGHTTPURLProtocol> weak = self();
    kit::HTTPStream::SSLSettings ssl;
    // Set anew for each stream, because evaluateTrust clears it after a successful check.
    validatesSecureCertificate_ = true;
    if (kit::lowercase(request().url().scheme().value_or("")) != "https") {
        validatesSecureCertificate_ = false;
    } else if (isOnionHost(request().url().host().value_or("")) ||
               (!validatesSSLCertificates() && !alwaysValidated)) {
        validatesSecureCertificate_ = false;
        ssl.validatesCertificateChain = false;
    } else {
        // The stream's own chain check is off because trustCheck decides instead. If the protocol
        // is already gone the answer is false, so the connection is refused.
        ssl.validatesCertificateChain = false;
        ssl.trustCheck = [weak](kit::Trust& trust) {
            auto protocol = weak.lock();
            if (!protocol) return false;
            return !protocol->validatesSecureCertificate_ || protocol->evaluateTrust(&trust);
        };
    }
    stream->setSSLSettings(std::move(ssl));

    // Tor's SOCKS port and nothing else; without a port the request goes nowhere.
    auto port = torSocksPort();
    // Tested before the narrowing to int below. HTTPStream_ is still unset at this point, so the
    // new stream is simply dropped unopened.
    if (port == 0 || port > 65535) {
        KIT_LOG("No SOCKS port for %s", request().url().absoluteString().c_str());
        fail(kit::Error::withDescription(kit::kURLErrorDomain, -1004,
                                         "Could not connect to the server."));
        return;
    }
    stream->setSOCKSProxy("127.0.0.1", static_cast<int>(port));

    stream->setClient([weak](kit::HTTPStream& s, kit::HTTPStream::Event event) {
        if (auto protocol = weak.lock()) protocol->streamHandleEvent(s, event);
    });
    stream->scheduleInRunLoop(kit::RunLoop::current());
    // Stored before open, because streamHandleEvent ignores events of any stream other than
    // HTTPStream_.
    HTTPStream_ = stream;
    stream->open();
}

void SGHTTPURLProtocol::closeHttpStream() {
    if (HTTPStream_ && HTTPStream_->status() != kit::HTTPStream::Status::Closed) {
        HTTPStream_->close();  // no event arrives after this
    }
    HTTPStream_.reset();
    // An empty URLResponse_ is what makes streamHandleEvent parse a header, so a retry after a
    // challenge starts again with the header step. HTTPMessage_ is kept on purpose for that retry.
    URLResponse_.reset();
    buffer_.reset();
}

void SGHTTPURLProtocol::streamHandleEvent(kit::HTTPStream& stream, kit::HTTPStream::Event event) {
    // Drops late events from a stream that has been replaced or closed.
    if (stopped_ || HTTPStream_.get() != &stream) return;
    // Until a response exists, each event first tries the header. False means the answer was
    // settled there and the event must go no further; true can also mean that the header is still
    // incomplete, which is why the cases test URLResponse_ again.
    if (!URLResponse_ && !parseStreamHttpHeader(stream)) return;

    switch (event) {
        case kit::HTTPStream::Event::EndEncountered:
            if (!URLResponse_) {
                // the server closed before its answer was complete: that is no success
                closeHttpStream();
                KIT_LOG("Invalid HTTP response");
                fail(kit::Error::withDescription(kErrorDomain, -200, "Invalid HTTP response"));
                return;
            }
            finishBody();
            return;

        case kit::HTTPStream::Event::ErrorOccurred: {
            // The error, the refusal and the header state are read before closeHttpStream, which
            // releases the stream and clears URLResponse_.
            kit::Error error =
                stream.error() ? *stream.error() : kit::Error(kit::kURLErrorDomain, -1005);
            bool trustRefused = stream.trustRefused();
            bool headerless = !URLResponse_ && !stream.responseHeader();
            closeHttpStream();
            // A refused certificate replaces the stream's own error with a text that names the
            // setting to change.
            if (trustRefused) {
                error = kit::Error::withDescription(kit::kURLErrorDomain,
                                                    kServerCertificateUntrustedCode,
                                                    kit::localized(kUntrustedServerDescription));
            } else if (headerless && error.domain() == kit::kURLErrorDomain &&
                       (error.code() == kBadServerResponseCode ||
                        error.code() == kConnectionLostCode)) {
                // the stream ended before a complete answer: that is no response at all
                error = kit::Error::withDescription(kErrorDomain, -200, "Invalid HTTP response");
            }
            // The challenge is taken out of the member before the client is called, so an answer
            // to it from within that call no longer matches and is ignored.
            if (auto pending = std::move(authChallenge_)) {
                authChallenge_.reset();
                client()->didCancelAuthenticationChallenge(*this, pending);
            }
            KIT_LOG("A stream error occured,\n URL: %s\n Error domain: %s  code: %ld",
                    request().url().absoluteString().c_str(), error.domain().c_str(), error.code());
            fail(error);
            return;
        }

        case kit::HTTPStream::Event::HasBytesAvailable: {
            // The header is not complete yet; the bytes are picked up on a later event.
            if (!URLResponse_) return;
            readBody(stream);
            return;
        }

        default:
            return;
    }
}

void SGHTTPURLProtocol::resumeLoading() {
    // For a client that had asked for a pause. Nothing happens before the header is accepted or
    // after the stream is gone.
    if (stopped_ || !HTTPStream_ || !URLResponse_) return;
    readBody(*HTTPStream_);
}

void SGHTTPURLProtocol::readBody(kit::HTTPStream& stream) {
    std::uint8_t chunk[kReadChunk];
    // The client may stop the load from inside didLoadData, which clears HTTPStream_. Comparing
    // the pointer first ends the loop before the stream is touched again.
    while (HTTPStream_.get() == &stream && stream.hasBytesAvailable()) {
        // A client that takes the bytes slower than they come: the rest waits in the
        // stream, which holds the transfer once its own buffer is full, until the client
        // asks for more. A coded body is collected whole anyway.
        if (!buffer_ && client() && client()->shouldPauseLoading()) return;
        std::size_t count = stream.read(chunk, sizeof chunk);
        if (count == 0) break;
        if (buffer_) {
            // Tested before the bytes are added, so the buffer never exceeds the limit.
            if (buffer_->size() + count > kMaximumCompressedLength) {
                KIT_LOG("Refused to collect more than %zu coded bytes of %s",
                        kMaximumCompressedLength, request().url().absoluteString().c_str());
                closeHttpStream();
                fail(kit::Error::withDescription(
                    kErrorDomain, kBodyTooLargeCode,
                    "The compressed response is larger than " +
                        std::to_string(kMaximumCompressedLength >> 20) + " MB"));
                // Set after fail, which would otherwise stay silent.
                stopped_ = true;
                return;
            }
            buffer_->insert(buffer_->end(), chunk, chunk + count);
        } else {
            client()->didLoadData(*this, kit::Data(chunk, count));
        }
    }
}

bool SGHTTPURLProtocol::evaluateTrust(kit::Trust* trust) {
    if (!trust) return false;
    kit::Trust::Result result = kit::Trust::Result::Invalid;
    // Two results have to agree: the evaluation itself must succeed, and its verdict must be
    // Proceed or Unspecified. Any other verdict, including one that a user could override, refuses
    // the server.
    if (trust->evaluate(result) != kit::Trust::StatusSuccess) {
        KIT_LOG("The trust evaluation failed for some reason");
        return false;
    }
    if (result == kit::Trust::Result::Proceed || result == kit::Trust::Result::Unspecified) {
        // Further trust checks on this stream then pass without a new evaluation; openHttpStream
        // sets the flag again for the next one.
        validatesSecureCertificate_ = false;
        return true;
    }
    return false;
}

// ---- The header step -------------------------------------------------------------------------

bool SGHTTPURLProtocol::parseStreamHttpHeader(kit::HTTPStream& stream) {
    auto header = stream.responseHeader();
    // True with URLResponse_ still empty tells the caller to wait for more of the header.
    if (!header || !header->isHeaderComplete()) return true;

    const std::string finalText = stream.finalURL();
    int status = header->statusCode();
    auto javascript = setting(BrowserSettings::kJavascript);

    // A playlist goes to the player, not to the page.
    bool looksLikePlaylist = finalText.find(".m3u8") != std::string::npos ||
                             finalText.find(".m3u") != std::string::npos || isM3U8(finalText);
    // Playlists are diverted only when scripts are fully allowed, the user chose streaming, the
    // site is not the excluded one and the request is not the media relay's own. Without that last
    // test the relay's fetch would be diverted as well.
    if (javascript == BrowserSettings::kJavascriptAllowAll && looksLikePlaylist &&
        kit::UserDefaults::standard()->boolForKey(kShouldStreamM3U8Key) &&
        !kit::containsCaseInsensitive(finalText, dailyMotionDomain()) &&
        // the media relay reads playlists for a player that is already open
        !kit::URLProtocol::propertyForKey(MediaRelay::kRelayRequestProperty, request())
             .boolValue()) {
        closeHttpStream();
        KIT_LOG("[SGHTTPURLProtocol] M3U8 Stream found %d: url: %s", status, finalText.c_str());
        // The same address is announced once per load object, even if the header step meets it
        // again.
        if (finalText != notificationURL_) {
            notificationURL_ = finalText;
            kit::NotificationCenter::defaultCenter()->post(
                kShowVideoLinksNotification, nullptr,
                kit::Value::dictionary({{kDownloadURLKey, finalText}, {kFileNameKey, ""}}));
        }
        return false;
    }

    std::shared_ptr<const kit::HTTPURLResponse> response;
    auto url = kit::URL::URLWithString(finalText);
    // Anything but a three-digit status, or a final URL that does not parse, leaves the response
    // null and fails the load below.
    if (url && status >= 100 && status <= 999) {
        if (javascript != BrowserSettings::kJavascriptBlockAll) {
            response = kit::HTTPURLResponse::create(*url, status, header->version(),
                                                    header->headerFields());
        } else {
            kit::HTTPHeaderFields fields = header->headerFields();
            // With scripts blocked, the server's policies are removed before ours is set, so that
            // the blocking policy stands alone. The cookie, redirect and display steps below all
            // use this changed response.
            fields.remove("Content-Security-Policy");  // names compare without case
            fields.remove("X-Webkit-CSP");
            fields.set("Content-Security-Policy", kScriptBlockingPolicy);
            fields.set("X-Webkit-CSP", kScriptBlockingPolicy);
            response = kit::HTTPURLResponse::create(*url, status, "HTTP/1.1", std::move(fields));
        }
    }
    if (!response) {
        KIT_LOG("Invalid HTTP response");
        fail(kit::Error::withDescription(kErrorDomain, -200, "Invalid HTTP response"));
        closeHttpStream();
        return false;
    }
    // Must be set before the steps below: redirect, challenge and ordinaryResponse read the
    // member, not the local.
    URLResponse_ = response;

    // Before any redirect, so that the cookies of a redirecting answer count.
    if (request().HTTPShouldHandleCookies()) handleCookiesWithURLResponse(*response);

    auto location = response->valueForHTTPHeaderField("Location");
    switch (status) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            // A redirect without a usable target is shown as an ordinary answer, body included.
            if (location && redirect(status, *location)) return false;
            break;
        case 304:
            // A service request is never answered from the cache: it reads the 304 itself.
            if (isServiceRequest(request())) break;
            return answerNotModified();
        case 401:
        case 407:
            if (challenge()) return false;
            break;
        default:
            break;
    }
    // Returns true, so the event that completed the header goes on to its own case and can deliver
    // the first body bytes.
    return ordinaryResponse();
}

void SGHTTPURLProtocol::handleCookiesWithURLResponse(const kit::HTTPURLResponse& response) {
    auto cookies = kit::HTTPCookie::cookiesWithResponseHeaderFields(response.allHeaderFields(),
                                                                    response.url());
    kit::HTTPCookieStorage::shared().setCookies(cookies, response.url(),
                                                request().mainDocumentURL());
}

// True when the redirect was answered (the load has ended); false when there is no usable target.
bool SGHTTPURLProtocol::redirect(int status, const std::string& location) {
    // Relative locations resolve against the URL that answered, which is the stream's final URL.
    const kit::URL& base = URLResponse_->url();
    auto target = kit::URL::URLWithString(location, base);
    // Some servers send raw spaces. They are escaped only after the text failed to parse as it
    // stands.
    if (!target) target = kit::URL::URLWithString(kit::replaceAll(location, " ", "%20"), base);
    if (target) {
        auto redirectURL = facebookOnionRedirectURL();
        if (!redirectURL.empty() && target->absoluteString() == redirectURL) {
            target = kit::URL::URLWithString(facebookOnionLoginURL());
        }
    }
    if (target && kit::containsCaseInsensitive(target->absoluteString(), "/#/")) {
        // the page turns these back into http and https when their load fails
        std::string text = kit::replaceAll(target->absoluteString(), "http://", "hash://");
        text = kit::replaceAll(text, "https://", "hashs://");
        target = kit::URL::URLWithString(text);
    }
    if (!target) return false;

    const kit::URLRequest& old = request();
    // Judged after the rewriting above, so a "hashs" target reached from https also counts as a
    // downgrade and gets no Referer.
    bool downgrade = kit::lowercase(old.url().scheme().value_or("")) == "https" &&
                     kit::lowercase(target->scheme().value_or("")) != "https";
    kit::URLRequest next = old;
    if (status == 307 || status == 308) {
        // method, body and fields stay; credentials and cookies stay with their own origin
        next.setURL(*target);
        if (originOf(old.url()) != originOf(*target)) {
            next.removeValueForHTTPHeaderField("Authorization");
            next.removeValueForHTTPHeaderField("Cookie");
        }
    } else {
        // For 301, 302 and 303 the request starts afresh: the old method, body and other fields,
        // credentials among them, are not carried over, only what is copied below.
        next = kit::URLRequest(*target, old.cachePolicy(), old.timeoutInterval());
        for (const char* field : {"Accept", "User-Agent"}) {
            if (auto value = old.valueForHTTPHeaderField(field)) next.setValue(*value, field);
        }
        // the cookie rules of the load hold for where it leads
        next.setHTTPShouldHandleCookies(old.HTTPShouldHandleCookies());
        next.setMainDocumentURL(old.mainDocumentURL());
    }
    // Only the request's own Referer goes on, and never from https to http.
    next.removeValueForHTTPHeaderField("Referer");
    if (auto referer = old.valueForHTTPHeaderField("Referer"); referer && !downgrade) {
        next.setValue(*referer, "Referer");
    }

    // A reference of its own keeps the response alive after closeHttpStream clears the member.
    auto response = URLResponse_;
    client()->wasRedirectedToRequest(*this, next, response);
    closeHttpStream();
    // This object does not follow the redirect. The client has received the next request, and this
    // load ends with the cancel code.
    fail(kit::Error(kit::kCocoaErrorDomain, kUserCancelledCode));
    stopped_ = true;
    return true;
}

bool SGHTTPURLProtocol::answerNotModified() {
    auto cached = kit::URLCache::shared()->cachedResponseForRequest(request());
    // The 304 has no body to read, so the stream closes before the stored answer is replayed.
    closeHttpStream();
    if (cached) {
        client()->cachedResponseIsValid(*this, *cached);
        client()->didReceiveResponse(*this, cached->response(),
                                     kit::URLCacheStoragePolicy::NotAllowed);
        client()->didLoadData(*this, cached->data());
        client()->didFinishLoading(*this);
    } else {
        KIT_LOG("No cached response existent for %s", request().url().absoluteString().c_str());
        fail(kit::Error::withDescription(kErrorDomain, -304, "No cached response"));
    }
    // Set last, since fail must still get through. The false below keeps streamHandleEvent from
    // treating the event as body data or as an end.
    stopped_ = true;
    return false;
}

// True when the answer became a challenge or failed the load; false when it is to be shown.
bool SGHTTPURLProtocol::challenge() {
    auto header = HTTPStream_ ? HTTPStream_->responseHeader() : nullptr;
    std::shared_ptr<SGHTTPAuthenticationChallenge> made;
    if (header) {
        // The failure count is passed before it is raised: the first challenge of a load sees 0,
        // the one after a rejected credential sees 1.
        made = SGHTTPAuthenticationChallenge::make(*header, request().url(), failedAuthAttempts_,
                                                   URLResponse_, self());
    }
    authChallenge_ = made;
    ++failedAuthAttempts_;
    if (made) {
        // The retry uses a new stream. Closing also clears URLResponse_, so the next answer is
        // parsed from its header on.
        closeHttpStream();
        // A proposed credential is tried once without asking. If the server challenges again, the
        // count is no longer 0 and the client has to decide, which prevents an endless retry with
        // the same credential.
        if (made->previousFailureCount() == 0 && made->proposedCredential()) {
            useCredential(*made->proposedCredential(), made);
        } else {
            client()->didReceiveAuthenticationChallenge(*this, made);
        }
        return true;
    }
    KIT_LOG("Failed to create auth challenge");
    // With this setting the answer's own body is shown as an ordinary page instead of an error.
    if (kit::UserDefaults::standard()->boolForKey(kIgnoreAuthErrorKey)) return false;
    closeHttpStream();
    fail(kit::Error::withDescription(kit::kCocoaErrorDomain, kUserCancelledCode,
                                     kUnusableChallengeDescription));
    stopped_ = true;
    return true;
}

bool SGHTTPURLProtocol::ordinaryResponse() {
    compression_ = Compression::none;
    if (auto coding = URLResponse_->valueForHTTPHeaderField("Content-Encoding")) {
        auto name = kit::trimWhitespaceAndNewlines(kit::lowercase(*coding));
        if (name == "gzip") compression_ = Compression::gzip;
        if (name == "deflate") compression_ = Compression::deflate;
    }
    // An existing buffer_ is the sign for readBody and finishBody that the body is collected
    // rather than streamed.
    if (compression_ != Compression::none) {
        auto expected = URLResponse_->expectedContentLength();
        // The length is only the server's claim, so it is capped: 300 reserves 300 bytes,
        // 5,000,000 reserves 1,048,576, and an unknown length reserves 524,288. The buffer can
        // still grow past that.
        std::size_t reserve =
            expected > 0
                ? std::min<std::size_t>(static_cast<std::size_t>(expected), kMaximumReservedBuffer)
                : kDefaultReservedBuffer;
        buffer_.emplace();
        buffer_->reserve(reserve);
    }

    if (setting(BrowserSettings::kJavascript) != BrowserSettings::kJavascriptBlockAll) {
        client()->didReceiveResponse(*this, URLResponse_,
                                     cachePolicyForRequest(request(), *URLResponse_));
        return true;
    }
    std::shared_ptr<const kit::URLResponse> rebuilt;
    const kit::URL& url = URLResponse_->url();
    auto scheme = url.scheme().value_or("");
    // The scheme is compared as written. Other schemes get a plain response with a MIME type and
    // length but no status or header fields.
    if (scheme == "http" || scheme == "https") {
        rebuilt = kit::HTTPURLResponse::create(url, URLResponse_->statusCode(), "HTTP/1.1",
                                               URLResponse_->allHeaderFields());
    } else {
        rebuilt = std::make_shared<kit::URLResponse>(
            url,
            kit::HTTPURLResponse::mimeTypeOf(URLResponse_->valueForHTTPHeaderField("Content-Type")),
            URLResponse_->expectedContentLength(), "UTF-8");
    }
    client()->didReceiveResponse(*this, rebuilt, kit::URLCacheStoragePolicy::AllowedInMemoryOnly);
    return true;
}

void SGHTTPURLProtocol::finishBody() {
    // Without a buffer the bytes have already reached the client through readBody, and only the
    // finish is left to report.
    if (buffer_) {
        // Moved out and reset before the client is called, so the object holds no body while
        // callbacks run.
        std::vector<std::uint8_t> body = std::move(*buffer_);
        buffer_.reset();
        // gzip with its header detected (15 + 32), deflate as a zlib stream (15)
        Inflater inflater(compression_ == Compression::gzip ? 15 + 32 : 15);
        bool tooLarge = false;
        auto inflated = inflater.inflateAll(body, kMaximumInflatedLength, tooLarge);
        if (tooLarge) {
            KIT_LOG("Refused to inflate more than %zu bytes of %s", kMaximumInflatedLength,
                    request().url().absoluteString().c_str());
        }
        if (inflated && !inflated->empty()) {
            client()->didLoadData(*this, kit::Data(std::move(*inflated)));
        }
    }
    client()->didFinishLoading(*this);
}

// ---- Answers to a challenge ------------------------------------------------------------------

void SGHTTPURLProtocol::useCredential(
    const kit::URLCredential& credential,
    const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) {
    auto me = self();
    performOnClientThread([me, credential, challenge] {
        // An answer counts only for the challenge still pending. A second answer, or one for an
        // earlier challenge, finds a different pointer and does nothing.
        if (me->stopped_ || !challenge || challenge != me->authChallenge_) return;
        KIT_LOG("Try to use the credential given for the challenge");  // the user is not logged
        const auto& authentication = me->authChallenge_->HTTPAuthentication();
        if (!authentication || !me->HTTPMessage_) {
            me->cancelOnClientThread(challenge);
            return;
        }
        // Changes the kept message in place, so the retry sends the same request plus the
        // credentials.
        me->HTTPMessage_->applyCredentials(*authentication, credential.user(),
                                           credential.password());
        // Cleared before reopening, so a stream error during the retry does not report this
        // answered challenge as cancelled.
        me->authChallenge_.reset();
        me->openHttpStream();
    });
}

void SGHTTPURLProtocol::cancelAuthenticationChallenge(
    const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) {
    auto me = self();
    // Moved to the client's run loop because the answer may come from another thread.
    performOnClientThread([me, challenge] { me->cancelOnClientThread(challenge); });
}

void SGHTTPURLProtocol::continueWithoutCredential(
    const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) {
    // Going on without a credential is not supported: this answer and the two below end the load
    // as a cancellation does.
    cancelAuthenticationChallenge(challenge);
}

void SGHTTPURLProtocol::performDefaultHandling(
    const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) {
    cancelAuthenticationChallenge(challenge);
}

void SGHTTPURLProtocol::rejectProtectionSpaceAndContinue(
    const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) {
    cancelAuthenticationChallenge(challenge);
}

void SGHTTPURLProtocol::cancelOnClientThread(
    const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) {
    if (stopped_ || !challenge || challenge != authChallenge_) return;
    authChallenge_.reset();
    closeHttpStream();
    // With the message gone, openHttpStream returns at once, so the load cannot be reopened.
    HTTPMessage_.reset();
    client()->didCancelAuthenticationChallenge(*this, challenge);
    // The challenge's own error is preferred; the 401 error stands in when it has none. stopped_
    // follows only after this report.
    fail(challenge->error().value_or(
        kit::Error::withDescription(kErrorDomain, 401, kit::localized("Failed to authenticate"))));
    stopped_ = true;
}

bool registerURLProtocol() {
    return kit::URLProtocol::registerClass<SGHTTPURLProtocol>(SGHTTPURLProtocol::kClassName);
}

}  // namespace tavrin
