#include "kit/net/URLLoad.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/URLAuthenticationChallenge.h"
#include "kit/net/URLCache.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLLoadingSystem.h"
#include "kit/net/URLProtocol.h"
#include "kit/net/URLProtocolClientTestSupport.h"

namespace kit {
namespace {

URL url(const std::string& text) {
    return *URL::URLWithString(text);
}

// Waits for what another thread does without waking the main loop (short turns, real time).
bool spinUntil(const std::function<bool()>& predicate) {
    for (int i = 0; i < 1000; ++i) {
        if (predicate()) return true;
        RunLoop::current()->runOnce(0.005);
    }
    return predicate();
}

// What the scripted protocol saw, across instances.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> started;  // URLs
    std::vector<std::string> stopped;
    std::vector<bool> onMainThread;
    std::vector<bool> hadCachedResponse;
    std::vector<std::string> contentTypes;
    std::optional<URLCredential> credential;
    std::vector<std::size_t> pausedAt;  // body bytes passed on when a "flood" paused
    int resumes = 0;
    std::condition_variable changed;  // a "flood" paused
    void clear() {
        std::lock_guard lock(mutex);
        started.clear();
        stopped.clear();
        onMainThread.clear();
        hadCachedResponse.clear();
        contentTypes.clear();
        credential.reset();
        pausedAt.clear();
        resumes = 0;
    }
};
// Never destroyed: the loader thread records into it until the worker shutdown joins it.
Seen& seen() {
    static NoDestructor<Seen> s;
    return *s;
}

// A protocol for "script:" URLs whose host says what it does.
class ScriptProtocol : public URLProtocol, public URLAuthenticationChallengeSender {
  public:
    using URLProtocol::URLProtocol;

    static bool canInitWithRequest(const URLRequest& r) { return r.url().scheme() == "script"; }
    static URLRequest canonicalRequestForRequest(const URLRequest& r) { return r; }

    void startLoading() override {
        auto host = request().url().host().value_or("");
        {
            std::lock_guard lock(seen().mutex);
            seen().started.push_back(request().url().absoluteString());
            seen().onMainThread.push_back(isMainThread());
            seen().hadCachedResponse.push_back(cachedResponse().has_value());
            seen().contentTypes.push_back(
                request().valueForHTTPHeaderField("Content-Type").value_or(""));
        }
        auto respond = [&](int status, HTTPHeaderFields fields, const std::string& body,
                           URLCacheStoragePolicy policy) {
            client()->didReceiveResponse(
                *this, HTTPURLResponse::create(request().url(), status, "HTTP/1.1", fields),
                policy);
            client()->didLoadData(*this, Data(body));
            client()->didFinishLoading(*this);
        };
        if (cachedResponse()) {
            client()->cachedResponseIsValid(*this, *cachedResponse());
            client()->didReceiveResponse(*this, cachedResponse()->response(),
                                         URLCacheStoragePolicy::NotAllowed);
            client()->didLoadData(*this, cachedResponse()->data());
            client()->didFinishLoading(*this);
        } else if (host == "ok") {
            respond(200, {}, "fine", URLCacheStoragePolicy::NotAllowed);
        } else if (host == "cacheable") {
            HTTPHeaderFields fields;
            fields.set("Cache-Control", "max-age=60");
            respond(200, fields, "kept " + std::to_string(++served_),
                    URLCacheStoragePolicy::Allowed);
        } else if (host == "redirect") {
            URLRequest next(url("script://ok/after"));
            HTTPHeaderFields fields;
            fields.set("Location", "script://ok/after");
            client()->wasRedirectedToRequest(
                *this, next, HTTPURLResponse::create(request().url(), 302, "HTTP/1.1", fields));
            // what the old instance says afterwards must not reach anyone
            client()->didFailWithError(*this, Error(kCocoaErrorDomain, 3072));
            client()->didLoadData(*this, Data(std::string("stale")));
        } else if (host == "loop") {
            client()->wasRedirectedToRequest(
                *this, URLRequest(request().url()),
                HTTPURLResponse::create(request().url(), 302, "HTTP/1.1", {}));
        } else if (host == "challenge") {
            auto self =
                std::dynamic_pointer_cast<URLAuthenticationChallengeSender>(shared_from_this());
            auto challenge = std::make_shared<URLAuthenticationChallenge>(
                URLProtectionSpace("challenge", 80, "script", "realm",
                                   kURLAuthenticationMethodHTTPBasic),
                std::nullopt, 0, nullptr, std::nullopt, self);
            client()->didReceiveAuthenticationChallenge(*this, challenge);
        } else if (host == "flood") {
            flood();
        }
        // "silent": says nothing
    }
    void resumeLoading() override {
        {
            std::lock_guard lock(seen().mutex);
            ++seen().resumes;
        }
        flood();
    }
    void stopLoading() override {
        std::lock_guard lock(seen().mutex);
        seen().stopped.push_back(request().url().absoluteString());
    }

    void useCredential(const URLCredential& credential,
                       const std::shared_ptr<URLAuthenticationChallenge>&) override {
        {
            std::lock_guard lock(seen().mutex);
            seen().credential = credential;
        }
        auto self = shared_from_this();
        URLLoadingSystem::loaderRunLoop()->perform([self, this] {
            client()->didReceiveResponse(
                *this, HTTPURLResponse::create(request().url(), 200, "HTTP/1.1", {}),
                URLCacheStoragePolicy::NotAllowed);
            client()->didFinishLoading(*this);
        });
    }
    void continueWithoutCredential(const std::shared_ptr<URLAuthenticationChallenge>&) override {}
    void cancelAuthenticationChallenge(
        const std::shared_ptr<URLAuthenticationChallenge>&) override {}

    static constexpr std::size_t kFloodPiece = 64 * 1024;
    static constexpr std::size_t kFloodLength = 8 * 1024 * 1024;

  private:
    // "flood": 8 MiB in 64 KiB pieces, as fast as the client lets it have them.
    void flood() {
        if (flooded_ == 0) {
            client()->didReceiveResponse(
                *this, HTTPURLResponse::create(request().url(), 200, "HTTP/1.1", {}),
                URLCacheStoragePolicy::NotAllowed);
        }
        while (flooded_ < kFloodLength) {
            if (client()->shouldPauseLoading()) {
                std::lock_guard lock(seen().mutex);
                seen().pausedAt.push_back(flooded_);
                seen().changed.notify_all();
                return;
            }
            client()->didLoadData(*this, Data(std::string(kFloodPiece, 'f')));
            flooded_ += kFloodPiece;
        }
        client()->didFinishLoading(*this);
    }

    std::size_t flooded_ = 0;
    static inline std::atomic<int> served_{0};
};

// Records what a connection tells its delegate.
class Recorder : public URLConnectionDelegate {
  public:
    std::optional<URLRequest> willSendRequest(
        URLConnection&, const URLRequest& request,
        const std::shared_ptr<const URLResponse>& redirect) override {
        if (redirect) redirects.push_back(request.url().absoluteString());
        return follow ? std::optional<URLRequest>(request) : std::nullopt;
    }
    void didReceiveResponse(URLConnection&, const std::shared_ptr<const URLResponse>& r) override {
        responses.push_back(r);
        threadOK = threadOK && isMainThread();
    }
    void didReceiveData(URLConnection&, const Data& d) override { body += d.toString(); }
    void didFinishLoading(URLConnection&) override { finished = true; }
    void didFailWithError(URLConnection&, const Error& e) override { error = e; }
    void didReceiveAuthenticationChallenge(
        URLConnection&, const std::shared_ptr<URLAuthenticationChallenge>& c) override {
        c->sender()->useCredential(URLCredential("user", "pw", URLCredentialPersistence::None), c);
    }

    bool done() const { return finished || error.has_value(); }
    bool follow = true;
    std::vector<std::string> redirects;
    std::vector<std::shared_ptr<const URLResponse>> responses;
    std::string body;
    bool finished = false;
    bool threadOK = true;
    std::optional<Error> error;
};

class URLLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seen().clear();
        URLProtocol::registerClass<ScriptProtocol>("ScriptProtocol");
        URLCache::shared()->removeAllCachedResponses();
    }
    void TearDown() override { URLProtocol::unregisterClass("ScriptProtocol"); }

    std::shared_ptr<Recorder> load(URLRequest request, bool follow = true) {
        auto recorder = std::make_shared<Recorder>();
        recorder->follow = follow;
        URLConnection::connectionWithRequest(std::move(request), recorder);
        EXPECT_TRUE(RunLoop::current()->runUntil([&] { return recorder->done(); }, 10));
        return recorder;
    }
};

TEST_F(URLLoadTest, ProtocolRunsOnTheLoaderThreadAndDelegateOnTheCaller) {
    auto r = load(URLRequest(url("script://ok/")));
    EXPECT_TRUE(r->finished);
    EXPECT_EQ(r->body, "fine");
    EXPECT_TRUE(r->threadOK);
    std::lock_guard lock(seen().mutex);
    EXPECT_EQ(seen().onMainThread, std::vector<bool>{false});
}

TEST_F(URLLoadTest, ProtocolStartedOnTheMainThreadIsRefused) {
    auto recorder = std::make_shared<Recorder>();
    struct Client : test::IgnoringURLProtocolClient {
        std::optional<Error> error;
        void didFailWithError(URLProtocol&, const Error& e) override { error = e; }
    };
    auto client = std::make_shared<Client>();
    auto protocol =
        std::make_shared<ScriptProtocol>(URLRequest(url("script://ok/")), std::nullopt, client);
    ASSERT_TRUE(isMainThread());
    EXPECT_FALSE(URLLoadingSystem::startProtocol(protocol));
    ASSERT_TRUE(client->error);
    EXPECT_EQ(client->error->domain(), kURLErrorDomain);
    std::lock_guard lock(seen().mutex);
    EXPECT_TRUE(seen().started.empty());
}

TEST_F(URLLoadTest, UnsupportedSchemesFailAndOpenNothing) {
    test::LoopbackHTTPServer server([](const test::ReceivedRequest&, test::ServerConnection& out) {
        out.respond(200, {}, "no");
    });
    std::string port = std::to_string(server.port());
    // no protocol is registered for http here: kit itself never goes to the network
    for (const std::string& text : std::vector<std::string>{
             "http://127.0.0.1:" + port + "/", "https://127.0.0.1:" + port + "/",
             "gopher://127.0.0.1:" + port + "/", "ftp://127.0.0.1:" + port + "/x"}) {
        auto r = load(URLRequest(url(text)));
        ASSERT_TRUE(r->error) << text;
        EXPECT_EQ(r->error->domain(), kURLErrorDomain);
        EXPECT_EQ(r->error->code(), -1002) << text;
        EXPECT_EQ(r->error->localizedDescription(), "unsupported URL");
        EXPECT_EQ(r->error->failingURLString(), text);
    }
    // A connection of the test's own, made after every load ended: the server accepts in order,
    // so once it has counted this one, any connection a load had made would be counted too.
    UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ASSERT_EQ(::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /probe HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::write(probe.get(), request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    // Said all it has to say: the server answers, reads the end and closes the connection.
    ::shutdown(probe.get(), SHUT_WR);
    ASSERT_TRUE(server.waitForClosedConnections(1, 10));
    EXPECT_EQ(server.connections(), 1);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().target, "/probe");
}

TEST_F(URLLoadTest, BuiltInDataAndFileLoaders) {
    auto dir = std::filesystem::temp_directory_path() / ("urlload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "page.html") << "<p>hi</p>";
    struct Case {
        std::string url;
        std::string body;
        std::string mime;
        long error;
    };
    const Case cases[] = {
        {"data:,plain%20text", "plain text", "text/plain", 0},
        {"data:text/html;charset=utf-8;base64,PGI+aGk8L2I+", "<b>hi</b>", "text/html", 0},
        {"data:;base64,@@@", "", "", -1000},
        {"file://" + (dir / "page.html").string(), "<p>hi</p>", "text/html", 0},
        {"file://" + (dir / "missing.html").string(), "", "", -1100},
        {"file://" + dir.string(), "", "", -1101},
    };
    for (const auto& c : cases) {
        auto r = load(URLRequest(url(c.url)));
        if (c.error) {
            ASSERT_TRUE(r->error) << c.url;
            EXPECT_EQ(r->error->code(), c.error) << c.url;
            continue;
        }
        ASSERT_TRUE(r->finished) << c.url;
        EXPECT_EQ(r->body, c.body) << c.url;
        EXPECT_EQ(r->responses.at(0)->MIMEType(), c.mime) << c.url;
        EXPECT_EQ(r->responses.at(0)->expectedContentLength(),
                  static_cast<std::int64_t>(c.body.size()));
    }
    std::filesystem::remove_all(dir);
}

TEST_F(URLLoadTest, RedirectStartsANewLoadAndIgnoresTheOldInstance) {
    auto r = load(URLRequest(url("script://redirect/start")));
    EXPECT_EQ(r->redirects, std::vector<std::string>{"script://ok/after"});
    EXPECT_TRUE(r->finished);
    EXPECT_FALSE(r->error);
    EXPECT_EQ(r->body, "fine");
    auto bothStopped = [] {
        std::lock_guard lock(seen().mutex);
        auto& stopped = seen().stopped;
        return std::count(stopped.begin(), stopped.end(), "script://redirect/start") == 1 &&
               std::count(stopped.begin(), stopped.end(), "script://ok/after") == 1;
    };
    EXPECT_TRUE(spinUntil(bothStopped));
    std::lock_guard lock(seen().mutex);
    EXPECT_EQ(seen().started,
              (std::vector<std::string>{"script://redirect/start", "script://ok/after"}));
}

TEST_F(URLLoadTest, RedirectRefusedByTheDelegateEndsWithTheRedirectResponse) {
    auto r = load(URLRequest(url("script://redirect/start")), false);
    EXPECT_TRUE(r->finished);
    ASSERT_EQ(r->responses.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<const HTTPURLResponse>(r->responses[0])->statusCode(), 302);
    EXPECT_EQ(r->body, "");
}

TEST_F(URLLoadTest, EndlessRedirectsFail) {
    auto r = load(URLRequest(url("script://loop/")));
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->error->code(), -1007);
    EXPECT_EQ(r->redirects.size(), static_cast<std::size_t>(URLLoad::MaximumRedirects));
}

TEST_F(URLLoadTest, ConnectionTimesOutByTheRunLoopClock) {
    test::ManualClockScope clock;
    auto recorder = std::make_shared<Recorder>();
    URLRequest request(url("script://silent/"));
    request.setTimeoutInterval(20);
    URLConnection::connectionWithRequest(request, recorder);
    ASSERT_TRUE(spinUntil([] {
        std::lock_guard lock(seen().mutex);
        return std::count(seen().started.begin(), seen().started.end(), "script://silent/") == 1;
    }));
    clock.advance(19);
    EXPECT_FALSE(recorder->done());
    clock.advance(2);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code(), -1001);
    ASSERT_TRUE(spinUntil([] {
        std::lock_guard lock(seen().mutex);
        // earlier tests' instances may still be stopping: count this one only
        return std::count(seen().stopped.begin(), seen().stopped.end(), "script://silent/") == 1;
    }));
}

TEST_F(URLLoadTest, CancelStopsTheProtocolAndSilencesTheDelegate) {
    auto recorder = std::make_shared<Recorder>();
    auto connection =
        URLConnection::connectionWithRequest(URLRequest(url("script://silent/")), recorder);
    ASSERT_TRUE(spinUntil([] {
        std::lock_guard lock(seen().mutex);
        return std::count(seen().started.begin(), seen().started.end(), "script://silent/") == 1;
    }));
    connection->cancel();
    ASSERT_TRUE(spinUntil([] {
        std::lock_guard lock(seen().mutex);
        // earlier tests' instances may still be stopping: count this one only
        return std::count(seen().stopped.begin(), seen().stopped.end(), "script://silent/") == 1;
    }));
    EXPECT_FALSE(recorder->done());
}

TEST_F(URLLoadTest, TheProtocolPausesWhileTheDelegateLagsAndResumesAsItCatchesUp) {
    auto recorder = std::make_shared<Recorder>();
    auto connection =
        URLConnection::connectionWithRequest(URLRequest(url("script://flood/")), recorder);
    {
        // The main loop does not run, so nothing reaches the delegate: once 1 MiB waits for it
        // the protocol is told to pause (the wait is bounded so that a failure cannot hang).
        std::unique_lock lock(seen().mutex);
        ASSERT_TRUE(seen().changed.wait_for(lock, std::chrono::seconds(30),
                                            [] { return !seen().pausedAt.empty(); }));
        EXPECT_EQ(seen().pausedAt.front(), 1024u * 1024u);
        EXPECT_EQ(seen().resumes, 0);
    }
    EXPECT_TRUE(recorder->body.empty());
    ASSERT_TRUE(RunLoop::current()->runUntil([&] { return recorder->done(); }, 30));
    EXPECT_TRUE(recorder->finished);
    EXPECT_EQ(recorder->body.size(), ScriptProtocol::kFloodLength);
    EXPECT_EQ(recorder->body.find_first_not_of('f'), std::string::npos);
    std::lock_guard lock(seen().mutex);
    EXPECT_GE(seen().resumes, int(seen().pausedAt.size())) << "every pause was resumed";
}

TEST_F(URLLoadTest, ADelegateThatKeepsItsConnectionIsLetGoWhenTheLoadEnds) {
    // A delegate holding its own connection (as a page holds its probe) must not keep itself
    // alive through it once the load finished or was cancelled.
    struct Keeper : Recorder {
        std::shared_ptr<URLConnection> connection;
    };
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        auto keeper = std::make_shared<Keeper>();
        std::weak_ptr<Keeper> watch = keeper;
        keeper->connection = URLConnection::connectionWithRequest(
            URLRequest(url(cancel ? "script://silent/" : "script://ok/")), keeper);
        if (cancel) {
            keeper->connection->cancel();
        } else {
            ASSERT_TRUE(spinUntil([&] { return keeper->done(); }));
        }
        keeper.reset();
        EXPECT_TRUE(spinUntil([&] { return watch.expired(); }));
    }
}

TEST_F(URLLoadTest, FreshCachedResponseIsHandedToTheProtocol) {
    test::ManualClockScope clock;
    auto first = load(URLRequest(url("script://cacheable/page")));
    auto second = load(URLRequest(url("script://cacheable/page")));
    EXPECT_EQ(second->body, first->body);
    clock.advance(61);
    auto third = load(URLRequest(url("script://cacheable/page")));
    EXPECT_NE(third->body, first->body);
    URLRequest stale(url("script://cacheable/page"));
    stale.setCachePolicy(URLRequestCachePolicy::ReturnCacheDataElseLoad);
    clock.advance(61);
    auto fourth = load(stale);
    EXPECT_EQ(fourth->body, third->body);
    std::lock_guard lock(seen().mutex);
    EXPECT_EQ(seen().hadCachedResponse, (std::vector<bool>{false, true, false, true}));
}

TEST_F(URLLoadTest, DelegateDecidesWhatTheCacheKeeps) {
    // The delegate is offered the response before its body; nullopt keeps nothing.
    struct Decliner : Recorder {
        std::optional<CachedURLResponse> willCacheResponse(
            URLConnection&, const CachedURLResponse& proposed) override {
            offered.push_back(proposed.data().length());
            if (!keep) return std::nullopt;
            return proposed;
        }
        bool keep = true;
        std::vector<std::size_t> offered;
    };
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "declined");
        seen().clear();
        URLCache::shared()->removeAllCachedResponses();
        const URL page = url(keep ? "script://cacheable/kept" : "script://cacheable/declined");
        auto first = std::make_shared<Decliner>();
        first->keep = keep;
        URLConnection::connectionWithRequest(URLRequest(page), first);
        ASSERT_TRUE(RunLoop::current()->runUntil([&] { return first->done(); }, 10));
        EXPECT_EQ(first->offered, std::vector<std::size_t>{0});
        auto cached = URLCache::shared()->cachedResponseForRequest(URLRequest(page));
        ASSERT_EQ(cached.has_value(), keep);
        if (keep) {
            EXPECT_EQ(cached->data().toString(), first->body);
        }
        auto second = load(URLRequest(page));
        EXPECT_EQ(second->body == first->body, keep);
        std::lock_guard lock(seen().mutex);
        EXPECT_EQ(seen().hadCachedResponse, (std::vector<bool>{false, keep}));
    }
}

TEST_F(URLLoadTest, CacheOnlyPolicyWithNothingCachedFails) {
    URLRequest request(url("script://ok/never"));
    request.setCachePolicy(URLRequestCachePolicy::ReturnCacheDataDontLoad);
    auto r = load(request);
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->error->code(), -1008);
}

TEST_F(URLLoadTest, PostBodyWithoutContentTypeGetsTheFormType) {
    URLRequest post(url("script://ok/form"));
    post.setHTTPMethod("POST");
    post.setHTTPBody(Data(std::string("a=1")));
    URLRequest typed = post;
    typed.setValue("text/plain", "Content-Type");
    load(post);
    load(typed);
    std::lock_guard lock(seen().mutex);
    EXPECT_EQ(seen().contentTypes,
              (std::vector<std::string>{"application/x-www-form-urlencoded", "text/plain"}));
}

TEST_F(URLLoadTest, ChallengeReachesTheDelegateAndItsAnswerTheSender) {
    auto r = load(URLRequest(url("script://challenge/")));
    EXPECT_TRUE(r->finished);
    std::lock_guard lock(seen().mutex);
    ASSERT_TRUE(seen().credential);
    EXPECT_EQ(seen().credential->user(), "user");
}

TEST_F(URLLoadTest, SynchronousLoadFromABackgroundThread) {
    std::optional<Data> data;
    std::shared_ptr<const URLResponse> response;
    auto thread = std::make_shared<Thread>([&] {
        data = URLConnection::sendSynchronousRequest(URLRequest(url("script://ok/")), &response);
    });
    thread->start();
    thread->join();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->toString(), "fine");
    ASSERT_TRUE(response);
    std::optional<Error> error;
    EXPECT_FALSE(URLConnection::contentsOfURL(url("data:;base64,@@@"), &error));
    EXPECT_EQ(error->code(), -1000);
}

}  // namespace
}  // namespace kit
