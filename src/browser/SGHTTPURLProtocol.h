#pragma once

// The app's one URL protocol: every request of the web views and URL connections that is not
// file:, data:, an app-store link or a rewritten "hash:" address goes out through Tor's SOCKS
// port on 127.0.0.1 and nowhere else.
//
// One instance per load. The constructor builds the HTTP message of the load from the request
// (`newMessageWithURLRequest`: fixed accept fields, the User-Agent of the "uaspoof" row, DNT,
// stored cookies); `startLoading` answers from a cached response the loading system offered, or
// opens an HTTP stream for the message through the SOCKS proxy. The server's certificate is
// checked during the TLS handshake, before any byte of the request (cookies, body, credentials)
// is written, unless the host is an onion service or the user turned "validateSSLCert" off. When
// the response header is complete the header step decides the load: a playlist is announced with
// "showVideoLinks" (BrowserNotifications.h) and kept from the page, redirects become a new request,
// a 304 is answered from the shared cache, 401 and 407 become an `SGHTTPAuthenticationChallenge`
// whose sender is this protocol, the site's content-security policy is replaced by
// `kScriptBlockingPolicy` while "javascript" is 0, and gzip or deflate bodies are collected and
// inflated at the end.
//
// Everything of an instance happens on its loader thread (the thread `startLoading` ran on): the
// stream, the header step, the client calls and the notification. The challenge answers may come
// from any thread and move their whole work to the loader thread. Instances share nothing
// mutable. The settings dictionary is taken once per load, when the protocol is made, from the
// settings provider (the settings file's current snapshot unless a test installs another), and
// the SOCKS port is read through a provider the app sets once; both are safe from any thread, and
// nothing here reaches the application object.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/Value.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/HTTPStream.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLAuthenticationChallengeSender.h"
#include "kit/net/URLProtocol.h"
#include "kit/security/Trust.h"

namespace kit {
class RunLoop;
}

namespace tavrin {

class SGHTTPAuthenticationChallenge;

class SGHTTPURLProtocol : public kit::URLProtocol, public kit::URLAuthenticationChallengeSender {
  public:
    // The name the class is registered under.
    static constexpr const char* kClassName = "SGHTTPURLProtocol";
    // The error domain of loading failures.
    static constexpr const char* kErrorDomain = "com.vornakt.http";
    // The content-security policy of every response while "javascript" is 0.
    static constexpr const char* kScriptBlockingPolicy =
        "script-src 'none';media-src 'none';object-src 'none';connect-src 'none';font-src "
        "'none';sandbox allow-forms allow-top-navigation;style-src 'unsafe-inline' *;";
    // "Accept-Language" when the user has no preferred language.
    static constexpr const char* kFallbackAcceptLanguage = "da, en-gb;q=0.8, en;q=0.7";
    // The Info.plist keys of the deployment sites.
    static constexpr const char* kTorProjectDomainKey = "TorProjectDomain";
    static constexpr const char* kDailyMotionDomainKey = "DailyMotionDomain";
    static constexpr const char* kFacebookOnionRedirectURLKey = "FacebookOnionRedirectURL";
    static constexpr const char* kFacebookOnionLoginURLKey = "FacebookOnionLoginURL";
    // Inflated bodies larger than this are refused.
    static constexpr std::size_t kMaximumInflatedLength = 256u << 20;
    // A coded body is collected whole before it is inflated: one longer than this fails the load
    // with kBodyTooLargeCode in kErrorDomain, so that a body that never ends cannot take all
    // memory.
    static constexpr std::size_t kMaximumCompressedLength = 64u << 20;
    static_assert(kMaximumCompressedLength <= kMaximumInflatedLength);
    static constexpr long kBodyTooLargeCode = -1103;

    // Answers Tor's SOCKS port.
    using SocksPortProvider = std::function<std::uint64_t()>;
    // Answers the settings dictionary a load runs with (any thread).
    using SettingsProvider = std::function<std::shared_ptr<const kit::Value>()>;

    // ---- Class methods the loading system calls ----
    // Takes every request but those of the schemes file, data, itms, itms-apps, hash and hashs.
    static bool canInitWithRequest(const kit::URLRequest& request);
    // The request with the characters of its fragment cut off (the "#" stays).
    static kit::URLRequest canonicalRequestForRequest(const kit::URLRequest& request);

    // Where the SOCKS port comes from (the app delegate's Tor controller; tests set their proxy's).
    static void setTorSocksPortProvider(SocksPortProvider provider);
    // Tor's SOCKS port now; 0 (nothing listens there) until a provider is set.
    static std::uint64_t torSocksPort();
    // Where each load takes its settings; empty: the settings file's current snapshot.
    static void setSettingsProvider(SettingsProvider provider);
    // The settings a load starting now runs with (the provider's answer, once).
    static std::shared_ptr<const kit::Value> currentSettings();

    // The deployment sites from the main bundle's Info.plist (empty when a key is missing).
    static std::string torProjectDomain();
    static std::string dailyMotionDomain();
    static std::string facebookOnionRedirectURL();
    static std::string facebookOnionLoginURL();

    // Builds the HTTP message for `request` with `settings` ("uaspoof", "dnt"); empty when the
    // method or URL cannot make one.
    static std::shared_ptr<kit::HTTPMessage> newMessageWithURLRequest(
        const kit::URLRequest& request, const kit::Value& settings);
    // How a response may be cached: 0 anywhere, 1 in memory only, 2 not at all.
    static kit::URLCacheStoragePolicy cachePolicyForRequest(const kit::URLRequest& request,
                                                            const kit::HTTPURLResponse& response);
    // True when `text` holds "?" and what precedes the last one ends in ".m3u" or ".m3u8"
    // (any case).
    static bool isM3U8(std::string_view text);
    // True when `host`'s last label is "onion" (any case).
    static bool isOnionHost(std::string_view host);

    // The loading system's constructor: builds the message of the load.
    SGHTTPURLProtocol(kit::URLRequest request, std::optional<kit::CachedURLResponse> cachedResponse,
                      std::shared_ptr<kit::URLProtocolClient> client);
    ~SGHTTPURLProtocol() override;

    // Starts the load on the calling (loader) thread; refuses the main thread.
    void startLoading() override;
    // Ends the load: closes the stream on the loader thread and releases the message.
    void stopLoading() override;

    // ---- Loader thread ----
    // Creates, configures, schedules and opens the HTTP stream for the message.
    void openHttpStream();
    // Closes the stream and drops it, the response and the collected body.
    void closeHttpStream();
    // One event of the stream.
    void streamHandleEvent(kit::HTTPStream& stream, kit::HTTPStream::Event event);
    // Whether the server's chain may be used (trust results "proceed" and "unspecified").
    bool evaluateTrust(kit::Trust* trust);
    // The header step: true when the event is to be handled further, false when the load ended
    // or paused here.
    bool parseStreamHttpHeader(kit::HTTPStream& stream);
    // Stores the cookies of `response` as the accept policy allows.
    void handleCookiesWithURLResponse(const kit::HTTPURLResponse& response);

    // The challenge waiting for an answer, if any.
    std::shared_ptr<SGHTTPAuthenticationChallenge> authChallenge() const { return authChallenge_; }
    // The response built from the header; empty before and after the stream.
    std::shared_ptr<const kit::HTTPURLResponse> URLResponse() const { return URLResponse_; }
    // The message of the load; empty before it was built successfully and after the load stopped.
    std::shared_ptr<const kit::HTTPMessage> HTTPMessage() const { return HTTPMessage_; }

    // ---- Answers to a challenge (any thread) ----
    // Repeats the request with `credential` on a new stream.
    void useCredential(const kit::URLCredential& credential,
                       const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) override;
    // These all cancel: the load fails with "com.vornakt.http" 401.
    void continueWithoutCredential(
        const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) override;
    void cancelAuthenticationChallenge(
        const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) override;
    void performDefaultHandling(
        const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) override;
    void rejectProtectionSpaceAndContinue(
        const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge) override;

  private:
    // The body coding being collected for inflation.
    enum class Compression : int { none = 0, gzip = 1, deflate = 2 };

    std::shared_ptr<SGHTTPURLProtocol> self();
    // Runs `work` on the loader thread on a later turn (false when there is none any more).
    bool performOnClientThread(std::function<void()> work);
    void cancelOnClientThread(const std::shared_ptr<kit::URLAuthenticationChallenge>& challenge);
    void fail(const kit::Error& error);
    bool redirect(int status, const std::string& location);
    bool answerNotModified();
    bool challenge();
    bool ordinaryResponse();
    void finishBody();
    std::int64_t setting(const char* key) const;

    const std::shared_ptr<const kit::Value> settings_;  // taken once, when the load was made
    std::mutex threadMutex_;  // guards clientThread_ (answers come from any thread)
    std::shared_ptr<kit::RunLoop> clientThread_;  // the loader thread's run loop
    std::shared_ptr<kit::HTTPStream> HTTPStream_;
    std::shared_ptr<kit::HTTPMessage> HTTPMessage_;
    std::int64_t failedAuthAttempts_ = 0;
    bool validatesSecureCertificate_ = true;
    std::optional<std::vector<std::uint8_t>> buffer_;
    Compression compression_ = Compression::none;
    std::string notificationURL_;
    std::shared_ptr<SGHTTPAuthenticationChallenge> authChallenge_;
    std::shared_ptr<const kit::HTTPURLResponse> URLResponse_;
    bool stopped_ = false;  // after stopLoading or a cancel: nothing more reaches the client
};

// Registers SGHTTPURLProtocol with the URL-loading system; `main` calls it before anything else.
bool registerURLProtocol();

}  // namespace tavrin
