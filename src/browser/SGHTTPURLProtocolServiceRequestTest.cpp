// The HTTP client of the app's own services, as the server sees it: every request goes through
// the registered protocol and an in-process SOCKS server to a TLS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "browser/ProtocolThroughSocksTestSupport.h"
#include "browser/SGHTTPURLProtocol.h"
#include "kit/device/Application.h"
#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookie.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/HTTPRequest.h"
#include "kit/net/HTTPRequestQueue.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/URLCache.h"
#include "kit/net/URLConnection.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

using kit::test::Gate;

class SGHTTPURLProtocolServiceRequestTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::ProtocolThroughSocks::registerProtocol(); }
    static void TearDownTestSuite() { test::ProtocolThroughSocks::unregisterProtocol(); }

    void SetUp() override {
        test::ProtocolThroughSocks::useSocksPort(socks_.port());
        SettingsFile::save(kit::Value::dictionary({{"cookies", 1}, {"pipelining", 1}}));
        kit::UserDefaults::standard()->setBool(true, kValidateSSLCertKey);
        kit::UserDefaults::standard()->setBool(false, kIgnoreAuthErrorKey);
        kit::HTTPCookieStorage::shared().deleteAllCookies();
        kit::HTTPCookieStorage::shared().setCookieAcceptPolicy(kit::HTTPCookieAcceptPolicy::Always);
        kit::URLCache::shared()->removeAllCachedResponses();
        kit::HTTPRequest::setShouldUpdateNetworkActivityIndicator(true);
    }
    void TearDown() override { kit::HTTPRequest::setShouldUpdateNetworkActivityIndicator(true); }

    std::string url(const LoopbackHTTPServer& server, const std::string& path,
                    const std::string& host = "site.test") const {
        return "https://" + host + ":" + std::to_string(server.port()) + path;
    }
    std::shared_ptr<kit::HTTPRequest> request(const std::string& text) const {
        return kit::HTTPRequest::requestWithURL(*kit::URL::URLWithString(text));
    }

    // Runs `r` through a queue and waits for its callback (main thread).
    void run(const std::shared_ptr<kit::HTTPRequest>& r) {
        bool called = false;
        r->setCompletionBlock([&](kit::HTTPRequest&) { called = true; });
        r->setFailedBlock([&](kit::HTTPRequest&) { called = true; });
        queue_.addOperation(r);
        ASSERT_TRUE(spin([&] { return called; }));
    }
    // Runs the main loop until `predicate` holds; also for what other threads change without
    // waking the loop (the server's record, a worker's flag), so it looks again every turn.
    static bool spin(const std::function<bool()>& predicate) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            kit::RunLoop::current()->runOnce(0.01);
        }
        return true;
    }

    kit::test::TemporarySandbox sandbox_;
    kit::test::TestCertificates certificates_;
    kit::test::TrustedCAScope trusted_{certificates_.ca(), "tavrin-service-request-ca-"};
    kit::test::TestCertificate good_ = certificates_.server({"site.test"});
    kit::test::LoopbackSocksServer socks_{{"site.test", "other.test"}};
    kit::HTTPRequestQueue queue_;
};

TEST_F(SGHTTPURLProtocolServiceRequestTest, TheFirstRequestCarriesTheCredentialsAndNoCookies) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(200, {{"Set-Cookie", "taken=1; Path=/"}, {"X-Answer", "yes"}}, "body");
        },
        good_.certificatePEM, good_.keyPEM);
    auto stored = kit::HTTPCookie::create("session", "browser", "site.test", "/");
    kit::HTTPCookieStorage::shared().setCookie(*stored);

    auto r = request(url(server, "/1.1/someone/info/collections"));
    r->setUsername("someone");
    r->setPassword("pass word");
    r->setRequestMethod("POST");
    r->addRequestHeader("Content-Type", "application/json");
    r->appendPostData(kit::Data(std::string_view("{\"a\":")));
    r->appendPostData(kit::Data(std::string_view("1}")));
    run(r);
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(r->responseString(), "body");
    EXPECT_EQ(r->responseHeaders().value("x-ANSWER"), "yes");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "{\"a\":1}");
    EXPECT_EQ(seen[0].field("Authorization"),
              "Basic " + kit::Data(std::string_view("someone:pass word")).base64());
    EXPECT_EQ(seen[0].field("Connection"), "close");
    EXPECT_FALSE(seen[0].field("Cookie"));
    const auto cookies = kit::HTTPCookieStorage::shared().cookies();
    ASSERT_EQ(cookies.size(), 1u);  // the answer's cookie was not stored
    EXPECT_EQ(cookies[0].name(), "session");
}

TEST_F(SGHTTPURLProtocolServiceRequestTest, ARefusedLoginIsStatus401WithOneRequestOnTheWire) {
    // The refusal comes as the protocol's failure after the cancelled challenge, or, with the
    // user's "ignore authentication errors" on and no usable challenge, as the response itself.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> fields;
        bool ignoreAuthError;
    };
    const Case cases[] = {
        {"a challenge", {{"WWW-Authenticate", "Basic realm=\"sync\""}}, false},
        {"a response", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::UserDefaults::standard()->setBool(c.ignoreAuthError, kIgnoreAuthErrorKey);
        LoopbackHTTPServer server(
            [&](const ReceivedRequest&, ServerConnection& out) {
                out.respond(401, c.fields, "refused");
            },
            good_.certificatePEM, good_.keyPEM);
        auto r = request(url(server, "/user"));
        r->setUsername("someone");
        r->setPassword("wrong");
        run(r);
        EXPECT_FALSE(r->error());
        EXPECT_EQ(r->responseStatusCode(), 401);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(SGHTTPURLProtocolServiceRequestTest, ATimeoutIsResentUpToTheCountThenFails) {
    for (int resends : {3, 0}) {
        SCOPED_TRACE(resends);
        kit::test::ManualClockScope clock;
        Gate gate;  // the server never answers while it is shut
        LoopbackHTTPServer server([&gate](const ReceivedRequest&, ServerConnection&) { gate.wait(); },
                                  good_.certificatePEM, good_.keyPEM);
        Gate::OpenOnExit opener{gate};
        auto r = request(url(server, "/silent"));
        r->setTimeOutSeconds(30);
        r->setNumberOfTimesToRetryOnTimeout(resends);
        bool failed = false;
        r->setFailedBlock([&](kit::HTTPRequest&) { failed = true; });
        queue_.addOperation(r);
        for (int n = 1; n <= resends + 1; ++n) {
            ASSERT_TRUE(spin([&] { return server.requests().size() == std::size_t(n); })) << n;
            EXPECT_FALSE(failed);
            clock.clock().advance(31);
        }
        ASSERT_TRUE(spin([&] { return failed; }));
        EXPECT_EQ(r->error()->code(), -1001);
        EXPECT_EQ(r->error()->domain(), kit::kURLErrorDomain);
        // No further load was made.
        gate.open();
        ASSERT_TRUE(server.waitForClosedConnections(resends + 1, 30));
        EXPECT_EQ(server.requests().size(), std::size_t(resends + 1));
    }
}

TEST_F(SGHTTPURLProtocolServiceRequestTest, TheCertificateIsCheckedEvenWithTheCheckSwitchedOff) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, "secret"); },
        good_.certificatePEM, good_.keyPEM);
    for (bool validate : {true, false}) {
        SCOPED_TRACE(validate);
        kit::UserDefaults::standard()->setBool(validate, kValidateSSLCertKey);
        auto r = request(url(server, "/", "other.test"));
        r->setUsername("someone");
        r->setPassword("secret-password");
        run(r);
        ASSERT_TRUE(r->error());
        EXPECT_EQ(r->error()->code(), -1202);
        EXPECT_EQ(r->responseStatusCode(), 0);
    }
    ASSERT_TRUE(server.waitForClosedConnections(2, 30));
    EXPECT_EQ(server.bytesRead(), 0u);

    // An ordinary load with the check off still goes ahead, as before.
    auto plain = kit::URLConnection::sendSynchronousRequest(
        kit::URLRequest(*kit::URL::URLWithString(url(server, "/", "other.test"))));
    EXPECT_EQ(plain.value_or(kit::Data()).toString(), "secret");
}

TEST_F(SGHTTPURLProtocolServiceRequestTest, NothingIsAnsweredFromOrKeptInTheCache) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(200, {{"Cache-Control", "max-age=3600"}}, "fresh");
        },
        good_.certificatePEM, good_.keyPEM);
    for (int n = 1; n <= 2; ++n) {
        auto r = request(url(server, "/storage/meta/global"));
        run(r);
        EXPECT_EQ(r->responseString(), "fresh");
        EXPECT_EQ(server.requests().size(), std::size_t(n));
        EXPECT_FALSE(kit::URLCache::shared()->cachedResponseForRequest(r->URLRequestForLoad()));
    }
}

TEST_F(SGHTTPURLProtocolServiceRequestTest, ANotModifiedAnswerIsHandedOverAsItStands) {
    // The request asked with its own condition; there is no cached copy to answer with.
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(304, {{"ETag", "\"v1\""}}, "");
        },
        good_.certificatePEM, good_.keyPEM);
    auto r = request(url(server, "/slot"));
    r->addRequestHeader("If-None-Match", "\"v1\"");
    run(r);
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(r->responseStatusCode(), 304);
    EXPECT_EQ(r->responseHeaders().value("etag"), "\"v1\"");
    EXPECT_EQ(server.requests()[0].field("If-None-Match"), "\"v1\"");
}

TEST_F(SGHTTPURLProtocolServiceRequestTest, TheQueueCallsBackOnTheMainThreadAndCancels) {
    Gate gate;
    LoopbackHTTPServer server(
        [&gate](const ReceivedRequest& r, ServerConnection& out) {
            if (r.target == "/held") gate.wait();
            out.respond(r.target == "/missing" ? 404 : 200, {}, "done");
        },
        good_.certificatePEM, good_.keyPEM);
    Gate::OpenOnExit opener{gate};

    // A finish and a failure (a host the SOCKS server does not know), both on the main thread.
    auto ok = request(url(server, "/missing"));
    auto bad = request(url(server, "/", "nowhere.test"));
    int onMain = 0;
    int calls = 0;
    ok->setCompletionBlock([&](kit::HTTPRequest&) { ++calls, onMain += kit::isMainThread(); });
    bad->setFailedBlock([&](kit::HTTPRequest&) { ++calls, onMain += kit::isMainThread(); });
    queue_.addOperation(ok);
    queue_.addOperation(bad);
    ASSERT_TRUE(spin([&] { return calls == 2; }));
    EXPECT_EQ(onMain, 2);
    EXPECT_EQ(ok->responseStatusCode(), 404);
    EXPECT_TRUE(bad->error());

    auto held = request(url(server, "/held"));
    bool finished = false;
    std::optional<kit::Error> failure;
    held->setCompletionBlock([&](kit::HTTPRequest&) { finished = true; });
    held->setFailedBlock([&](kit::HTTPRequest& r) { failure = r.error(); });
    queue_.addOperation(held);
    ASSERT_TRUE(spin([&] { return server.requests().size() == 2; }));
    queue_.cancelAllOperations();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain(), kit::HTTPRequest::kErrorDomain);
    EXPECT_EQ(failure->code(), kit::HTTPRequest::kCancelledErrorCode);
    EXPECT_TRUE(queue_.operations().empty());
    gate.open();
    ASSERT_TRUE(server.waitForClosedConnections(2, 30));
    // A later load's answer comes after anything the cancelled one could still have said.
    auto after = request(url(server, "/after"));
    run(after);
    EXPECT_FALSE(finished);
}

TEST_F(SGHTTPURLProtocolServiceRequestTest, StartSynchronousRunsOnAThreadAndIsRefusedOnMain) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(201, {{"X-Weave-Timestamp", "1234.5"}}, "created");
        },
        good_.certificatePEM, good_.keyPEM);
    auto r = request(url(server, "/storage/tabs"));
    std::atomic<bool> done = false;
    auto thread = std::make_shared<kit::Thread>([&] {
        r->startSynchronous();
        done = true;
    });
    thread->start();
    ASSERT_TRUE(spin([&] { return done.load(); }));
    EXPECT_FALSE(r->error());
    EXPECT_EQ(r->responseStatusCode(), 201);
    EXPECT_EQ(r->responseHeaders().value("x-weave-timestamp"), "1234.5");
    EXPECT_EQ(r->responseString(), "created");

    kit::test::LogCapture log;
    auto onMain = request(url(server, "/storage/tabs"));
    onMain->startSynchronous();
    ASSERT_TRUE(onMain->error());
    EXPECT_EQ(onMain->error()->code(), kit::HTTPRequest::kRefusedOnMainThreadErrorCode);
    EXPECT_TRUE(log.contains("may not run on the main thread"));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SGHTTPURLProtocolServiceRequestTest, TheIndicatorIsOnWhileARequestRunsAndOnlyWithTheSwitch) {
    // Each request is held by the server until its gate opens.
    Gate gate;
    Gate gate2;
    LoopbackHTTPServer server(
        [&gate, &gate2](const ReceivedRequest& r, ServerConnection& out) {
            (r.target == "/on" ? gate : gate2).wait();
            out.respond(200, {}, "ok");
        },
        good_.certificatePEM, good_.keyPEM);
    Gate::OpenOnExit opener{gate};
    Gate::OpenOnExit opener2{gate2};
    auto& app = kit::Application::shared();
    app.setNetworkActivityIndicatorVisible(false);

    auto r = request(url(server, "/on"));
    queue_.addOperation(r);
    ASSERT_TRUE(spin([&] { return server.requests().size() == 1; }));
    ASSERT_TRUE(spin([&] { return app.isNetworkActivityIndicatorVisible(); }));
    gate.open();
    ASSERT_TRUE(spin([&] { return r->isFinished(); }));
    ASSERT_TRUE(spin([&] { return !app.isNetworkActivityIndicatorVisible(); }));

    kit::HTTPRequest::setShouldUpdateNetworkActivityIndicator(false);
    auto quiet = request(url(server, "/off"));
    queue_.addOperation(quiet);
    ASSERT_TRUE(spin([&] { return server.requests().size() == 2; }));
    // Whatever the main loop had to do for the start has been done by now.
    bool marker = false;
    kit::performOnMainThread([&] { marker = true; }, false);
    ASSERT_TRUE(spin([&] { return marker; }));
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    gate2.open();
    ASSERT_TRUE(spin([&] { return quiet->isFinished(); }));
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
}

}  // namespace
}  // namespace tavrin
