/*
 * Tests the controller's stream side from address to playback, with a loopback server that offers
 * a generated movie, a missing page and a reply that stalls. Each test calls setNewStream and
 * reads the outcome from the recorded statuses, the player and the topmost alert, running the main
 * loop where the outcome comes later. The movie and the gate are function-local statics, because
 * the server's handler is a static function with no fixture to reach them through.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "browser/BrowserNotifications.h"
#include "browser/MediaCapture.h"
#include "kit/foundation/Clock.h"
#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/TestDriver.h"
#include "media/BDAmbientMusicController.h"
#include "media/ProtocolTestSupport.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;
using Status = BDAmbientMusicController::StreamStatus;

class BDAmbientMusicControllerStreamTest : public test::ProtocolThroughSocksTest {
  protected:
    BDAmbientMusicControllerStreamTest() : ProtocolThroughSocksTest({"stream.test"}) {}
    void SetUp() override {
        ProtocolThroughSocksTest::SetUp();
        kit::test::MediaFixtureShape shape;
        shape.seconds = 1;
        std::string error;
        std::string path = sandbox_.path() + "/stream.mp4";
        ASSERT_TRUE(kit::test::makeMediaFixture(path, shape, &error)) << error;
        // Read into memory once per test, so the server answers from the string and does not open
        // the file for each request.
        movie() = kit::test::readFile(path);
    }
    // An alert left showing would be found by the next test's topAlert(), so all of them are
    // dismissed here.
    void TearDown() override {
        gate().open();
        while (auto alert = kit::test::topAlert()) alert->dismissWithClickedButtonIndex(0, false);
    }
    static std::string& movie() {
        static std::string m;
        return m;
    }
    // Holds "/stalled" until the test ends; the server's thread waits there at most a minute of
    // real time, so that a failing test cannot hang.
    static kit::test::Gate& gate() {
        static kit::test::Gate g;
        return g;
    }
    static void serve(const ReceivedRequest& request, ServerConnection& out) {
        if (request.target == "/stream.mp4") {
            out.respond(200, {{"Content-Type", "video/mp4"}}, movie());
        } else if (request.target == "/stalled") {
            gate().waitFor(std::chrono::minutes(1));
            // The connection ends without a response having been written, so the client never gets
            // a status line from this address.
            out.closeAfter();
        } else {
            // The body is a page and not media, so there is nothing in it that could parse as a
            // stream.
            out.respond(404, {{"Content-Type", "text/html"}}, "<html>gone</html>");
        }
    }
    std::string url(const std::string& path) const {
        return "http://stream.test:" + std::to_string(origin_.port()) + path;
    }
    static bool waitFor(const std::function<bool()>& predicate) {
        return kit::RunLoop::main()->runUntil(predicate, 60);
    }

    LoopbackHTTPServer origin_{&BDAmbientMusicControllerStreamTest::serve};
    // Made fresh for each test in place of the shared instance, so no statuses carry over. It must
    // be a shared_ptr: otherwise weak_from_this would be empty and neither the observer nor the
    // parse callback would find the controller.
    std::shared_ptr<BDAmbientMusicController> controller_ = std::make_shared<BDAmbientMusicController>();
};

TEST_F(BDAmbientMusicControllerStreamTest, AReadyStreamPlays) {
    controller_->setNewStream(url("/stream.mp4"));
    ASSERT_TRUE(controller_->streamPlayer());
    // No test code calls playStream, so reaching this state shows that the parse result started
    // playback by itself.
    ASSERT_TRUE(waitFor([&] { return controller_->isPlayingStream(); }));
    EXPECT_EQ(controller_->streamStatuses(), std::vector<Status>{Status::readyToPlay});
    EXPECT_FALSE(controller_->audioPlayer()) << "the loop was dropped";
    EXPECT_FALSE(kit::test::topAlert());
    controller_->stopStream();
    // The pause may take effect later than the call, so the stop is waited for.
    EXPECT_TRUE(waitFor([&] { return !controller_->isPlayingStream(); }));
}

TEST_F(BDAmbientMusicControllerStreamTest, FailedAndUnknownStreamsShowTheirAlerts) {
    const std::pair<std::string, const char*> failed[] = {
        {url("/missing.mp4"), "Could not connect to stream."},
        {"rtsp://stream.test/live", "Could not connect to stream."},
    };
    for (const auto& [address, message] : failed) {
        controller_->setNewStream(address);
        // setNewStream empties the list, so on the second round this waits for the new address and
        // is not satisfied by the first one's failure.
        ASSERT_TRUE(waitFor([&] { return !controller_->streamStatuses().empty(); })) << address;
        EXPECT_EQ(controller_->streamStatuses(), std::vector<Status>{Status::failed}) << address;
        auto alert = kit::test::topAlert();
        ASSERT_TRUE(alert) << address;
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), message);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
        // Dismissed inside the loop so that the next round's topAlert() cannot return this one.
        alert->dismissWithClickedButtonIndex(0, false);
        EXPECT_FALSE(controller_->isPlayingStream());
    }

    // nothing known before the parse gives up: unknown
    auto clock = std::make_shared<kit::ManualClock>();
    // Installed before the stream is opened, so that the parse measures its time limit on this
    // clock and the test need not sit through it.
    kit::Clock::install(clock);
    controller_->setNewStream(url("/stalled"));
    // Time moves only once the server holds the request; the parse is then under way and has had
    // no answer.
    ASSERT_TRUE(waitFor([] { return gate().arrived() > 0; }));
    clock->advance(kit::VLCMedia::kParseTimeout);
    kit::Clock::install(nullptr);
    // Checked without running the loop again, as advancing the clock has already delivered the
    // timeout. A timed-out parse counts as unknown, where the failures above counted as failed.
    EXPECT_EQ(controller_->streamStatuses(), std::vector<Status>{Status::unknown});
    auto alert = kit::test::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Temporary outage. Sorry for inconvenience.");
    controller_->stopStream();
}

// Last in this file: the capture stays installed for the rest of the process.
TEST_F(BDAmbientMusicControllerStreamTest, WithTheCaptureInstalledAStreamIsOfferedAndNotPlayed) {
    std::vector<kit::Value> offers;
    auto token = kit::NotificationCenter::defaultCenter()->addObserver(
        kDownloadVideoLinkNotification, nullptr,
        [&](const kit::Notification& n) { offers.push_back(n.userInfo()); });
    MediaCapture::setupInitURLOverwrite();
    controller_->setNewStream(url("/stream.mp4"));
    // The offer is posted during setNewStream, so no waiting is needed.
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["DownloadURL"].url(), kit::URL::URLWithString(url("/stream.mp4")));
    // With the capture on, no asset is made, and setNewStream returns before it creates a player.
    EXPECT_FALSE(controller_->streamPlayer());
    EXPECT_FALSE(controller_->isPlayingStream());
    // The address is passed on without being fetched, so the server sees no connection at all.
    EXPECT_EQ(origin_.connections(), 0);
}

}  // namespace
}  // namespace tavrin
