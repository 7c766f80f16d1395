// The protocol's class methods and what it refuses before any connection: no process, no
// server. Loads through a SOCKS proxy are in SGHTTPURLProtocolIntegrationTest.cpp.
#include "browser/SGHTTPURLProtocol.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/LocaleTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLRequest.h"

namespace tavrin {
namespace {

// What the protocol tells its client when a test drives it by hand.
class RecordingClient : public kit::URLProtocolClient {
  public:
    void cachedResponseIsValid(kit::URLProtocol&, const kit::CachedURLResponse&) override {}
    void didReceiveResponse(kit::URLProtocol&, std::shared_ptr<const kit::URLResponse>,
                            kit::URLCacheStoragePolicy) override {
        ++responses;
    }
    void didLoadData(kit::URLProtocol&, const kit::Data&) override {}
    void didFinishLoading(kit::URLProtocol&) override {}
    void didFailWithError(kit::URLProtocol&, const kit::Error& e) override { errors.push_back(e); }
    void wasRedirectedToRequest(kit::URLProtocol&, const kit::URLRequest&,
                                std::shared_ptr<const kit::URLResponse>) override {}
    void didReceiveAuthenticationChallenge(
        kit::URLProtocol&, const std::shared_ptr<kit::URLAuthenticationChallenge>&) override {}
    void didCancelAuthenticationChallenge(
        kit::URLProtocol&, const std::shared_ptr<kit::URLAuthenticationChallenge>&) override {}

    int responses = 0;
    std::vector<kit::Error> errors;
};

// ---- The class methods -----------------------------------------------------------------------

TEST(SGHTTPURLProtocolClassTest, TakesEverySchemeButTheRefusedOnes) {
    const std::pair<const char*, bool> cases[] = {
        {"http://site.test/", true},
        {"https://site.test/", true},
        {"ftp://site.test/", true},
        {"tavrinbrowser:home", true},
        {"file:///etc/hosts", false},
        {"data:text/plain,hi", false},
        {"itms://x/", false},
        {"itms-apps://x/", false},
        {"hash://site.test/#/a", false},
        {"hashs://site.test/#/a", false},
        {"HTTP://site.test/", true},
        {"FILE:///etc/hosts", true},  // scheme compared exactly
    };
    for (const auto& [text, taken] : cases) {
        EXPECT_EQ(
            SGHTTPURLProtocol::canInitWithRequest(kit::URLRequest(*kit::URL::URLWithString(text))),
            taken)
            << text;
    }
}

TEST(SGHTTPURLProtocolClassTest, CanonicalRequestCutsTheFragmentButKeepsTheHash) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://site.test/page#top", "http://site.test/page#"},
        {"http://site.test/page?q=1#a/b", "http://site.test/page?q=1#"},
        {"http://site.test/page#", "http://site.test/page#"},
        {"http://site.test/page", "http://site.test/page"},
    };
    for (const auto& [in, out] : cases) {
        kit::URLRequest r(*kit::URL::URLWithString(in));
        r.setValue("1", "X-Kept");
        auto canonical = SGHTTPURLProtocol::canonicalRequestForRequest(r);
        EXPECT_EQ(canonical.url().absoluteString(), out) << in;
        EXPECT_EQ(canonical.valueForHTTPHeaderField("X-Kept"), "1") << in;
    }
}

TEST(SGHTTPURLProtocolClassTest, PlaylistAddressesAndOnionHosts) {
    const std::pair<const char*, bool> playlists[] = {
        {"http://x/live/LIST.M3U8?token=1", true},
        {"http://x/a.m3u?x", true},
        {"http://x/a.m3u8", false},  // no query
        {"http://x/a.m3u8?x?y", false},
        {"http://x/a.mp4?x.m3u8", false},
    };
    for (const auto& [text, expected] : playlists) {
        EXPECT_EQ(SGHTTPURLProtocol::isM3U8(text), expected) << text;
    }
    const std::pair<const char*, bool> hosts[] = {
        {"abc.onion", true},    {"ABC.ONION", true},      {"abc.onion.", true},  {"onion", true},
        {"www.myonion", false}, {"onion.example", false}, {"abc.onions", false}, {"", false},
    };
    for (const auto& [host, expected] : hosts) {
        EXPECT_EQ(SGHTTPURLProtocol::isOnionHost(host), expected) << host;
    }
}

TEST(SGHTTPURLProtocolClassTest, CacheStoragePolicy) {
    using P = kit::URLCacheStoragePolicy;
    struct Case {
        const char* url;
        int status;
        const char* responseControl;
        const char* requestControl;
        P expected;
    };
    const Case cases[] = {
        {"http://x/", 200, nullptr, nullptr, P::Allowed},
        {"https://x/", 200, nullptr, nullptr, P::AllowedInMemoryOnly},
        {"HTTPS://x/", 404, nullptr, nullptr, P::AllowedInMemoryOnly},
        {"http://x/", 302, nullptr, nullptr, P::NotAllowed},
        {"http://x/", 500, nullptr, nullptr, P::NotAllowed},
        {"http://x/", 200, "private, No-Store", nullptr, P::NotAllowed},
        {"http://x/", 200, nullptr, "no-store, no-cache", P::NotAllowed},
        {"http://x/", 200, nullptr, "no-store", P::Allowed},
        {"http://x/", 200, nullptr, "no-cache", P::Allowed},
    };
    for (const auto& c : cases) {
        kit::URLRequest r(*kit::URL::URLWithString(c.url));
        if (c.requestControl) r.setValue(c.requestControl, "Cache-Control");
        kit::HTTPHeaderFields fields;
        if (c.responseControl) fields.set("Cache-Control", c.responseControl);
        kit::HTTPURLResponse response(r.url(), c.status, "HTTP/1.1", fields);
        EXPECT_EQ(SGHTTPURLProtocol::cachePolicyForRequest(r, response), c.expected)
            << c.url << " " << c.status;
    }
}

TEST(SGHTTPURLProtocolClassTest, AcceptLanguageIsTheFirstPreferredLanguage) {
    for (const auto& c : kit::test::localeCases()) {
        kit::test::LocaleEnvironment environment(c.environment);
        auto message = SGHTTPURLProtocol::newMessageWithURLRequest(
            kit::URLRequest(kit::URL::URLWithString("http://example.org/").value()),
            kit::Value::dictionary());
        ASSERT_TRUE(message);
        EXPECT_EQ(message->headerFieldValue("Accept-Language"),
                  c.languages.empty() ? SGHTTPURLProtocol::kFallbackAcceptLanguage
                                      : c.languages.front())
            << c.what;
    }
}

TEST(SGHTTPURLProtocolClassTest, AStartOnTheMainThreadFailsWith3072) {
    kit::test::TemporarySandbox sandbox;  // the load reads the settings file of the sandbox
    auto client = std::make_shared<RecordingClient>();
    auto protocol = std::make_shared<SGHTTPURLProtocol>(
        kit::URLRequest(*kit::URL::URLWithString("http://site.test/")), std::nullopt, client);
    ASSERT_TRUE(protocol->HTTPMessage());
    kit::test::LogCapture log;
    protocol->startLoading();
    ASSERT_EQ(client->errors.size(), 1u);
    EXPECT_EQ(client->errors[0].domain(), kit::kCocoaErrorDomain);
    EXPECT_EQ(client->errors[0].code(), 3072);
    EXPECT_TRUE(client->errors[0].userInfo().dictionaryValue().empty());
    EXPECT_EQ(client->responses, 0);
    EXPECT_TRUE(log.contains("Main thread: http://site.test/"));
    protocol->stopLoading();
}

}  // namespace
}  // namespace tavrin
