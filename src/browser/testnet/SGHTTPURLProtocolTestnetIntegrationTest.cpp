// A page's worth of requests through SGHTTPURLProtocol and a real in-process tor on the private
// test network, with proof that the protocol opened no connection but those to tor's SOCKS port.
//
// Run as the command of tools/testnet/testnet.sh (CTest does so), inside a network namespace whose
// only interface is loopback, which provides the network's client torrc lines in $TESTNET_TORRC.
// tor can run only once per process, so this binary holds one test.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "browser/SGHTTPURLProtocol.h"
#include "browser/testnet/TestnetBrowserSupport.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/URLConnection.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorController.h"
#include "tor/Torrc.h"
#include "tor/testnet/TestnetTestSupport.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;

// The remote ports of this process's TCP connections; `foreign` is set when one goes anywhere
// but loopback.
std::multiset<int> connectedPorts(bool& foreign) {
    std::multiset<int> ports;
    foreign = false;
    for (const auto& connection : test::processConnections()) {
        foreign = foreign || !connection.loopback;
        ports.insert(connection.remotePort);
    }
    return ports;
}

// What one URL connection told its delegate.
class Recorder : public kit::URLConnectionDelegate {
  public:
    std::optional<kit::URLRequest> willSendRequest(
        kit::URLConnection&, const kit::URLRequest& request,
        const std::shared_ptr<const kit::URLResponse>& redirect) override {
        if (redirect) ++redirects;
        return request;
    }
    void didReceiveResponse(kit::URLConnection&,
                            const std::shared_ptr<const kit::URLResponse>& r) override {
        auto http = std::dynamic_pointer_cast<const kit::HTTPURLResponse>(r);
        status = http ? http->statusCode() : 0;
    }
    void didReceiveData(kit::URLConnection&, const kit::Data& data) override {
        body += data.toString();
    }
    void didFinishLoading(kit::URLConnection&) override { finished = true; }
    void didFailWithError(kit::URLConnection&, const kit::Error& e) override { error = e; }

    bool done() const { return finished || error.has_value(); }
    int redirects = 0;
    int status = 0;
    std::string body;
    bool finished = false;
    std::optional<kit::Error> error;
};

TEST(SGHTTPURLProtocolTestnetIntegrationTest, APageOfRequestsLeavesOnlyThroughTor) {
    const char* network = std::getenv("TESTNET_DIR");
    const char* torrcLines = std::getenv("TESTNET_TORRC");
    ASSERT_TRUE(network && torrcLines) << "run through tools/testnet/testnet.sh DIR -- ...";
    // the namespace is half of the proof: nothing but loopback exists to reach
    ASSERT_TRUE(test::onlyLoopbackInterface());

    const std::string home = std::string(network) + "/browser-app";
    ASSERT_TRUE(test::installTestnetHome(home, torrcLines));

    auto delegate = std::make_shared<test::RecordingTorAppDelegate>();
    auto controller = test::startTorForTheProtocol(delegate);
    ASSERT_TRUE(controller);
    kit::HTTPCookieStorage::shared().setCookieAcceptPolicy(kit::HTTPCookieAcceptPolicy::Always);

    // The site: a document, its images, a redirect and a cookie round trip.
    std::mutex mutex;
    std::multiset<int> duringLoads;
    bool foreignDuringLoads = false;
    LoopbackHTTPServer site([&](const ReceivedRequest& r, ServerConnection& out) {
        {
            // sampled while a connection is open, from this process's side
            std::lock_guard lock(mutex);
            bool foreign = false;
            for (int port : connectedPorts(foreign)) duringLoads.insert(port);
            foreignDuringLoads = foreignDuringLoads || foreign;
        }
        if (r.target == "/") {
            out.respond(200, {{"Content-Type", "text/html"}, {"Set-Cookie", "visit=1; Path=/"}},
                        "<html><img src=a.png><img src=b.png></html>");
        } else if (r.target == "/a.png" || r.target == "/b.png") {
            out.respond(200, {{"Content-Type", "image/png"}}, "PNG" + r.target);
        } else if (r.target == "/old") {
            out.respond(302, {{"Location", "/new"}}, "");
        } else {
            out.respond(200, {}, r.target + " cookie=" + r.field("Cookie").value_or("-"));
        }
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(site.port());

    auto load = [](const std::string& text) {
        auto recorder = std::make_shared<Recorder>();
        kit::URLConnection::connectionWithRequest(kit::URLRequest(*kit::URL::URLWithString(text)),
                                                  recorder);
        EXPECT_TRUE(kit::RunLoop::main()->runUntil([&] { return recorder->done(); }, 60)) << text;
        return recorder;
    };
    auto document = load(base + "/");
    ASSERT_TRUE(document->finished) << document->error->localizedDescription();
    EXPECT_NE(document->body.find("<img src=a.png>"), std::string::npos);
    for (const char* image : {"/a.png", "/b.png"}) {
        auto picture = load(base + image);
        ASSERT_TRUE(picture->finished) << image;
        EXPECT_EQ(picture->body, std::string("PNG") + image);
    }
    auto moved = load(base + "/old");
    ASSERT_TRUE(moved->finished);
    EXPECT_EQ(moved->redirects, 1);
    EXPECT_EQ(moved->body, "/new cookie=visit=1");
    EXPECT_EQ(site.requests().size(), 5u);

    // Every connection the site accepted came from tor's exit, none from this process: this
    // process's connections ended at tor's ports only (its SOCKS port and the relays' ports).
    const int socks = static_cast<int>(controller->torSocksPort());
    std::lock_guard lock(mutex);
    EXPECT_FALSE(foreignDuringLoads);
    EXPECT_EQ(duringLoads.count(site.port()), 0u) << "a direct connection to the site";
    EXPECT_GT(duringLoads.count(socks), 0u) << "the loads did not go to tor's SOCKS port";
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
    tavrin::test::runTestsAndExit(argc, argv);
}
