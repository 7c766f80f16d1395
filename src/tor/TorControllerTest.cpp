/*
 * Drives a TorController through its dialling, authentication, polling and recovery against a fake
 * control port, with a manual clock and a temporary sandbox in place of real time and real files.
 * A typical test moves the clock to make a timer due, runs the main loop until the socket traffic
 * has been handled, and then compares the pending check action and its remaining time. That order
 * matters: an answer arms the next timer from the current clock reading, so moving the clock
 * before the answer is handled would shift every later expectation. Replies travel over a real
 * socket, so the tests wait for a condition and never for a fixed real time.
 */
#include "tor/TorController.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/Reachability.h"
#include "tor/FakeControlPortTestSupport.h"
#include "tor/TorControllerTestSupport.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/TorSafeCookie.h"
#include "tor/TorWrapper.h"

namespace tavrin {
namespace {

using test::bootstrapReply;
using test::FakeControlPort;
using test::kHealthyOrconn;

using test::FakeReachability;
using test::writeCookie;

// Shared set-up of the tests that talk to the fake tor. The references are bound to the members of
// `tor`, so a test that assigns through them changes what the fake does. Members are destroyed in
// reverse order, which takes the fake tor down while the clock and the sandbox still exist.
class TorControllerTest : public ::testing::Test {
  protected:
    bool runUntil(const std::function<bool()>& predicate) { return tor.runUntil(predicate); }
    void start() { tor.start(); }
    // A failed ASSERT in here leaves only this helper; the calling test goes on with its next
    // line.
    void authenticate() {
        tor.authenticate();
        ASSERT_TRUE(controller->controllerIsAuthenticated());
    }
    // Waits on the server's side for a command. Tests that need an exact number also compare
    // `server->count` afterwards.
    bool sent(const std::string& command, std::size_t times = 1) {
        return tor.sent(command, times);
    }
    void bootstrap() {
        tor.bootstrap();
        ASSERT_TRUE(controller->didFirstConnect());
    }
    // Lets the last answers arrive: the pending check is set again or cleared.
    bool settled(TorController::CheckAction action) {
        // A timer that was already pending with the same action satisfies this too, so it does not
        // prove that a new one was armed. Where the difference matters, the tests look at
        // `untilCheck` as well.
        return runUntil([&] { return controller->pendingCheckAction() == action; });
    }
    // Seconds left on the manual clock until the pending check. With nothing pending the -1 stands
    // in for the fire date, so on a clock that counts up from zero the result is negative and no
    // expected delay can match it.
    kit::TimeInterval untilCheck() const {
        return controller->pendingCheckFireDate().value_or(-1) - kit::monotonicNow();
    }

    kit::test::TemporarySandbox sandbox;
    kit::test::ManualClockScope clock;
    // Has to come after `clock`, which it is built from, and before the references below, which
    // are bound to its members.
    test::FakeTor tor{clock};
    std::shared_ptr<kit::NetworkStatus>& networkStatus = tor.networkStatus;
    std::shared_ptr<test::RecordingTorAppDelegate>& delegate = tor.delegate;
    bool& writesCookie = tor.writesCookie;
    std::optional<std::string>& endsWith = tor.endsWith;  // the fake tor thread ends with this
    std::shared_ptr<TorController>& controller = tor.controller;
    std::unique_ptr<FakeControlPort>& server = tor.server;
};

using Action = TorController::CheckAction;

// The upper bounds follow from the range size: 49153 + 8190 - 1 = 57342 for the control port and
// 57344 + 8190 - 1 = 65533 for the SOCKS port. The two ranges do not overlap, so one launch cannot
// get the same number twice. The loop samples the choice twenty times; the factory may return null
// because `startTor` is never called.
TEST(TorControllerPortsTest, PortsLieInTheirRangesAndAreFreeWhenChosen) {
    for (int i = 0; i < 20; ++i) {
        auto controller = TorController::make({}, [](auto, auto) { return nullptr; });
        EXPECT_GE(controller->torControlPort(), 49153u);
        EXPECT_LE(controller->torControlPort(), 57342u);
        EXPECT_GE(controller->torSocksPort(), 57344u);
        EXPECT_LE(controller->torSocksPort(), 65533u);
    }
}

TEST_F(TorControllerTest, StartDeletesAnOldCookieAndDialsAfterAFifteenthOfASecond) {
    // The old file must exist before `start`, and the fake must not write a new one, or the check
    // that no cookie can be read would say nothing about the deletion.
    writeCookie("stale cookie of an unclean exit");
    writesCookie = false;
    start();
    EXPECT_FALSE(TorWrapper::readTorCookie().has_value());
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    // Stops just short of the delay: 0.14 s leaves the dial pending, and the further 0.01 s below
    // makes up the full 0.15 s.
    clock.advance(0.14);
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop) << "not dialled yet";
    EXPECT_EQ(server->connections(), 0);
    clock.advance(0.01);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 1; }));
}

TEST_F(TorControllerTest, WaitsForTheCookieOfThisLaunchBeforeChallenging) {
    writesCookie = false;  // tor has opened its port but not yet written the cookie
    start();
    clock.advance(0.15);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 1; }));
    // Four looks at 0.05 s each, 0.2 s in all, find no cookie. Draining after each step lets the
    // client arm its next look before the clock moves again.
    for (int step = 0; step < 4; ++step) {
        clock.advance(0.05);
        kit::test::drain();
    }
    EXPECT_EQ(server->countPrefix("AUTHCHALLENGE"), 0u);
    // tor's control cookie is 32 bytes long, so this is a whole cookie, and the next look at it
    // may start the challenge.
    writeCookie(std::string(32, '\x42'));
    clock.advance(0.05);
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    // Exactly one of each: the earlier looks sent nothing, and the looking stops once the
    // challenge has gone out.
    EXPECT_EQ(server->countPrefix("AUTHCHALLENGE SAFECOOKIE "), 1u);
    EXPECT_EQ(server->countPrefix("AUTHENTICATE "), 1u);
}

TEST_F(TorControllerTest, AuthenticatedClientAsksForBootstrapAtOnceAndAgainAfterPoll) {
    // Must start before `authenticate`, or the lines about dialling and connecting would be
    // missed.
    kit::test::LogCapture log;
    authenticate();
    EXPECT_TRUE(log.contains("[tor] Checking Tor Control Port"));
    EXPECT_TRUE(log.contains("[tor] Control Port Connected"));
    EXPECT_TRUE(log.contains("[tor] Control Port Authenticated Successfully"));
    EXPECT_FALSE(log.contains(kit::Data(std::string(32, '\x42')).hex())) << "the cookie is secret";
    ASSERT_TRUE(sent("getinfo status/bootstrap-phase"));
    // The answer sets the next poll itself: the clock moves once it has been handled.
    ASSERT_TRUE(runUntil([&] { return delegate->container->renders().size() == 1; }));
    ASSERT_EQ(controller->pendingCheckAction(), Action::checkTor);
    EXPECT_NEAR(untilCheck(), 0.15, 1e-9);
    clock.advance(0.15);
    EXPECT_TRUE(sent("getinfo status/bootstrap-phase", 2));
}

TEST_F(TorControllerTest, ProgressBelowHundredIsShownWholeAndPolledAgain) {
    // Set before the connection exists, because the client asks for the progress as soon as it has
    // authenticated.
    server->setProgress(10);
    authenticate();
    ASSERT_TRUE(runUntil([&] { return !delegate->container->calls.empty(); }));
    EXPECT_EQ(delegate->container->calls, std::vector<std::string>{"render " + bootstrapReply(10)});
    // The next poll is armed only when the answer is handled. Advancing the clock before that
    // would leave the new timer 0.15 s in the future and the second query unsent.
    ASSERT_TRUE(settled(Action::checkTor));
    EXPECT_NEAR(untilCheck(), 0.15, 1e-9);
    server->setProgress(45);
    clock.advance(0.15);
    ASSERT_TRUE(runUntil([&] { return delegate->container->calls.size() == 2; }));
    EXPECT_EQ(delegate->container->calls.back(), "render " + bootstrapReply(45));
    EXPECT_FALSE(controller->didFirstConnect());
}

TEST_F(TorControllerTest, HundredPercentOpensTheHomePageOnceAndStartsMonitoring) {
    bootstrap();
    // The order counts as well: the loading status goes away before the home page opens.
    EXPECT_EQ(delegate->container->calls,
              (std::vector<std::string>{"removeLoadingStatus", "openTor tavrinbrowser:home ''"}));
    // From 100 % on the interval is 5 s instead of the 0.15 s of the bootstrap polling.
    ASSERT_TRUE(settled(Action::checkTor));
    EXPECT_NEAR(untilCheck(), 5, 1e-9);

    // The answer to the second bootstrap query changes nothing, nor do later ones.
    ASSERT_TRUE(sent("getinfo status/bootstrap-phase", 1));
    // Gives a late bootstrap answer the chance to arrive, so that a second home page would show up
    // in the count below.
    kit::test::drain();
    EXPECT_EQ(delegate->container->calls.size(), 2u);
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    EXPECT_EQ(delegate->container->calls.size(), 2u);
}

TEST_F(TorControllerTest, HealthyAnswersKeepTheFiveSecondCheckGoing) {
    bootstrap();
    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(settled(Action::checkTor));
        EXPECT_NEAR(untilCheck(), 5, 1e-9);
        clock.advance(5);
        // The commands are not cleared between rounds, so the expected number grows with the
        // round: 1, 2, 3.
        ASSERT_TRUE(sent("getinfo orconn-status", round));
        // The query arms the 3 s timeout, and a healthy answer cancels it. The clock stands still
        // meanwhile, so the timeout cannot fire however long the socket takes.
        ASSERT_TRUE(runUntil([&] { return !controller->isStatusTimeoutPending(); }));
    }
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
}

TEST_F(TorControllerTest, AnswerSplitByTcpIsOneHealthyAnswer) {
    server->setOrconnMode(FakeControlPort::OrconnMode::splitHealthy);
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    // The client has taken in the first half, and half an answer is no answer yet.
    ASSERT_TRUE(runUntil([&] {
        // `holdsBack` speaks only for the server. Equal byte counts show that the client has read
        // everything sent so far, so the checks below see its state after the first half and not
        // before it.
        return server->holdsBack() && controller->bytesReceived() == server->bytesSent();
    }));
    EXPECT_TRUE(controller->isStatusTimeoutPending());
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    // The second half completes the reply; only now is the timeout cancelled and the next check
    // armed.
    server->releaseHeldBack();
    ASSERT_TRUE(runUntil([&] { return !controller->isStatusTimeoutPending(); }));
    EXPECT_EQ(controller->pendingCheckAction(), Action::checkTor);
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
}

TEST_F(TorControllerTest, AnswerWithoutOkHupsAndLogsNoRelayNames) {
    server->setOrconnMode(FakeControlPort::OrconnMode::notOk);
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    kit::test::LogCapture log;
    clock.advance(5);
    ASSERT_TRUE(sent("SIGNAL HUP"));
    EXPECT_FALSE(controller->isStatusTimeoutPending());
    // The HUP goes out at once, and the redial that follows it is armed for 1 s later, in place of
    // the next five-second check.
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    EXPECT_NEAR(untilCheck(), 1, 1e-9);
    EXPECT_TRUE(log.contains("[tor] Control Port: orconn-status: NOT OK"));
    // The log gives the first line of the reply and its number of lines. The fingerprints and
    // names in the other lines would reveal which relays the user is connected to.
    EXPECT_TRUE(log.contains("250+orconn-status= (4 lines)"));
    EXPECT_FALSE(log.contains("0123456789ABCDEF0123456789ABCDEF01234567"));
    EXPECT_FALSE(log.contains("guardname"));
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 2; }));
}

TEST_F(TorControllerTest, NoAnswerWithinThreeSecondsHups) {
    server->setOrconnMode(FakeControlPort::OrconnMode::silent);
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(5);
    // Confirms that the query is out before time moves on, since the 3 s are counted from it: 2.9
    // s leave the timeout pending and 0.1 s more fire it.
    ASSERT_TRUE(sent("getinfo orconn-status"));
    kit::test::LogCapture log;
    clock.advance(2.9);
    kit::test::drain();
    EXPECT_TRUE(controller->isStatusTimeoutPending()) << "the timeout has not fired yet";
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
    clock.advance(0.1);
    ASSERT_TRUE(sent("SIGNAL HUP"));
    EXPECT_TRUE(log.contains("[tor] checkTor timed out, attempting to restart tor"));
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
}

TEST_F(TorControllerTest, OtherAnswersChangeNothing) {
    server->setOrconnMode(FakeControlPort::OrconnMode::unrecognized);
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    // Waits on the last reply because this answer changes nothing else that could be waited for.
    ASSERT_TRUE(runUntil([&] { return controller->lastReply().rfind("552 ", 0) == 0; }));
    // The answer is ignored, so the query's timeout stays and fires in due course.
    EXPECT_TRUE(controller->isStatusTimeoutPending());
    // The check timer was used up by sending the query, and an ignored answer arms no new one. The
    // timeout is what keeps the client from standing still here.
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
}

TEST_F(TorControllerTest, NewIdentityArmsExactlyOneFiveSecondCheck) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(2);  // the first check is due in 3 s
    kit::test::LogCapture log;
    controller->requestNewTorIdentity();
    controller->requestNewTorIdentity();
    ASSERT_TRUE(sent("SIGNAL NEWNYM", 2));
    EXPECT_TRUE(log.contains("[tor] Requesting new identity (SIGNAL NEWNYM)"));
    // The old check has 3 s left, so more than 4.99 s can only mean that it was replaced. Waiting
    // for the `checkTor` action alone would succeed at once with the old timer.
    ASSERT_TRUE(runUntil([&] { return untilCheck() > 4.99; }));
    EXPECT_NEAR(untilCheck(), 5, 1e-9);
    // Starts the count again from zero, so that the numbers below belong to the time after the new
    // identity.
    server->clearCommands();
    // Goes past the point 3 s ahead where the old check was due, and stops 0.01 s before the new
    // one: 5 - 4.99 = 0.01.
    clock.advance(4.99);
    kit::test::drain();
    // The check that was due 3 s after the first NEWNYM would have been answered and set again.
    EXPECT_EQ(controller->pendingCheckAction(), Action::checkTor);
    EXPECT_NEAR(untilCheck(), 0.01, 1e-6) << "the earlier check was replaced";
    EXPECT_EQ(server->count("getinfo orconn-status"), 0u) << "the earlier check was replaced";
    clock.advance(0.01);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    ASSERT_TRUE(runUntil([&] { return controller->pendingCheckAction() == Action::checkTor; }));
    // A second chain would send its query somewhere in this stretch, and the count below would be
    // 2.
    clock.advance(4.99);
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::checkTor);
    EXPECT_NEAR(untilCheck(), 0.01, 1e-6) << "one chain, not one per NEWNYM";
    EXPECT_EQ(server->count("getinfo orconn-status"), 1u) << "one chain, not one per NEWNYM";
}

TEST_F(TorControllerTest, HupRedialsAfterASecondAndResumesMonitoring) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    controller->hupTor();
    // The second HUP replaces the redial armed by the first, so two signals lead to one new
    // connection: the second one of the test.
    controller->hupTor();
    ASSERT_TRUE(sent("SIGNAL HUP", 2));
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 2; }));
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    ASSERT_TRUE(settled(Action::checkTor));
    server->clearCommands();
    // After a redial the first relay query comes within 0.15 s and not after 5 s; the five-second
    // rhythm starts again with its answer.
    clock.advance(0.15);
    ASSERT_TRUE(sent("getinfo orconn-status"));
    ASSERT_TRUE(settled(Action::checkTor));
    clock.advance(5);
    ASSERT_TRUE(sent("getinfo orconn-status", 2));
    EXPECT_EQ(server->count("getinfo orconn-status"), 2u);
    // The two calls are the ones from the bootstrap, removing the loading status and opening the
    // home page.
    EXPECT_EQ(delegate->container->calls.size(), 2u) << "no second home page after a HUP";
}

TEST_F(TorControllerTest, InBackgroundHealthyAnswerArmsNothing) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    // Clears the foreground check first, so that a timer seen later could only come from the
    // background query.
    controller->disableTorCheckLoop2();
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    controller->checkTorInBackground();
    EXPECT_TRUE(controller->appInBackground());
    ASSERT_TRUE(sent("getinfo orconn-status"));
    EXPECT_FALSE(controller->isStatusTimeoutPending()) << "the background check has no timeout";
    // The answer has to be handled before the clock moves; a check armed by it would then be seen.
    ASSERT_TRUE(runUntil([&] { return controller->lastReply() == kHealthyOrconn; }));
    // Twice the five-second interval, so a check that was armed by mistake would have sent a
    // second query.
    clock.advance(10);
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    EXPECT_EQ(server->count("getinfo orconn-status"), 1u);
}

TEST_F(TorControllerTest, InBackgroundBadAnswerStillHups) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    controller->disableTorCheckLoop2();
    // Has to be set before the query is sent. The background flag stops the next check from being
    // armed after a healthy answer, but not the HUP after a bad one.
    server->setOrconnMode(FakeControlPort::OrconnMode::notOk);
    controller->checkTorInBackground();
    ASSERT_TRUE(sent("SIGNAL HUP"));
}

TEST_F(TorControllerTest, ForegroundReconnectsAQuarterSecondLater) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    controller->appDidBecomeActive2();
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    EXPECT_NEAR(untilCheck(), 0.25, 1e-9);
    clock.advance(0.25);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 2; }));
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));

    // With the connection gone, the HUP goes nowhere and the client dials all the same.
    kit::test::LogCapture log;
    // Closes the connection, so there is nothing to send the signal on; the log line is still
    // written.
    controller->disableTorCheckLoop();
    controller->appDidBecomeActive2();
    EXPECT_TRUE(log.contains("[tor] Came back from background, sending HUP"));
    clock.advance(0.25);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 3; }));
    // No commands were cleared in this test, so the count covers both returns to the foreground.
    EXPECT_EQ(server->count("SIGNAL HUP"), 0u);
}

TEST_F(TorControllerTest, NetworkComingBackHupsAndGoingAwayDoesNot) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    // A copy of the callback the controller registered with the fake monitor. Calling it stands
    // for a network change, so the status has to be set before each call.
    auto changed = *FakeReachability::changedHook();
    ASSERT_TRUE(changed) << "the controller started the monitor";

    *networkStatus = kit::NetworkStatus::NotReachable;
    changed();
    kit::test::drain();
    // Going offline leaves the five-second check in place: neither a HUP nor a redial is armed.
    EXPECT_EQ(controller->pendingCheckAction(), Action::checkTor);

    kit::test::LogCapture log;
    *networkStatus = kit::NetworkStatus::ReachableViaWWAN;
    changed();
    ASSERT_TRUE(sent("SIGNAL HUP"));
    EXPECT_TRUE(log.contains("[tor] Reachability changed (now online), sending HUP"));
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
}

TEST_F(TorControllerTest, LostConnectionIsDialledAgainAfterAFifteenthOfASecond) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    kit::test::LogCapture log;
    server.reset();  // tor's port goes away
    ASSERT_TRUE(runUntil([&] { return log.contains("[tor] Control Port Disconnected"); }));
    EXPECT_EQ(controller->pendingCheckAction(), Action::activateTorCheckLoop);
    EXPECT_NEAR(untilCheck(), 0.15, 1e-9);
    // The new server has to take the same port, because the client keeps the port of its launch.
    // It also has to listen before the clock moves, or the redial would be refused and another
    // 0.15 s would be armed.
    server =
        std::make_unique<FakeControlPort>(static_cast<std::uint16_t>(controller->torControlPort()));
    clock.advance(0.15);
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
}

TEST_F(TorControllerTest, RefusedDialsAreRetriedAtTheRedialPaceNotAtOnce) {
    // With no listener on the port, each dial ends in a refusal, which has to arm the next dial
    // instead of dialling straight away.
    server.reset();  // tor not listening yet
    start();
    clock.advance(0.15);
    ASSERT_TRUE(settled(Action::activateTorCheckLoop));
    EXPECT_NEAR(untilCheck(), 0.15, 1e-9);
    kit::test::LogCapture log;
    for (int dial = 0; dial < 3; ++dial) {
        clock.advance(0.15);
        // The action is the same before and after a dial, so the time left tells them apart: a
        // timer that is due has none left, a newly armed one has 0.15 s.
        ASSERT_TRUE(runUntil([&] {
            return controller->pendingCheckAction() == Action::activateTorCheckLoop &&
                   untilCheck() > 0.1;
        }));
    }
    auto lines = log.lines();
    // The capture began after the first dial, so the loop's three dials are all it may hold. A
    // client that dialled again at once on a refusal would log more.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("[tor] Checking Tor Control Port") !=
                                       std::string::npos;
                            }),
              3);
}

TEST_F(TorControllerTest, RefusedAuthenticationIsRetriedWithAFreshCookie) {
    server->refuseAuthentications(2);
    start();
    clock.advance(0.15);
    // Each refusal closes the connection; the client dials again and reads the cookie afresh.
    for (int refused = 1; refused <= 2; ++refused) {
        // The count shows that the attempt reached the server, and the pending redial shows that
        // the client has handled the refusal. The count runs on over both connections: 1, then 2.
        ASSERT_TRUE(runUntil([&] {
            return server->countPrefix("AUTHENTICATE ") == static_cast<std::size_t>(refused) &&
                   controller->pendingCheckAction() == Action::activateTorCheckLoop;
        }));
        // Replaced while the redial is still pending, so the next connection finds the new bytes:
        // 0x51 after the first refusal, 0x52 after the second.
        writeCookie(std::string(32, static_cast<char>('\x50' + refused)));
        clock.advance(0.15);
    }
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    // Two refused connections and the one that authenticated.
    EXPECT_EQ(server->connections(), 3);
}

// Authentication that never succeeds before the first 100 %: the app ends (intercepted here).
class TorControllerQuitTest : public TorControllerTest {
  protected:
    // Stores YES first, so that a NO found later can only have been written by the controller on
    // its way out.
    void SetUp() override {
        TorControllerTest::SetUp();
        kit::UserDefaults::standard()->setBool(true, "appCrashed");
        kit::UserDefaults::standard()->synchronize();
    }
    // Dials and fails until the process would end; the status it would end with.
    std::optional<int> failAllAuthentications() {
        // Turns the end of the process into a `ProcessTerminated` exception, so that the test
        // lives on and can read the exit status.
        kit::test::TerminationInterceptor interceptor;
        try {
            start();
            clock.advance(0.15);
            // Six passes, for attempts 0 to 5: the first try and five retries. The result of the
            // wait is ignored, because after the last refusal no redial is armed and the exception
            // leaves the loop instead.
            for (int attempt = 0; attempt <= TorController::kAuthenticationRetries; ++attempt) {
                runUntil([&] {
                    return controller->pendingCheckAction() == Action::activateTorCheckLoop;
                });
                clock.advance(0.15);
            }
            // The condition is never true, so this gives an end that is still on its way the full
            // waiting time to arrive.
            runUntil([] { return false; });
        } catch (const kit::test::ProcessTerminated& ended) {
            return ended.status;
        }
        // Reached only when the process never ended. An empty result is not equal to 0, so the
        // callers' comparison fails.
        return std::nullopt;
    }
};

TEST_F(TorControllerQuitTest, RefusalBeforeFirstConnectionEndsTheAppAfterFiveRetries) {
    // Far more refusals than the six attempts can use, so no attempt succeeds.
    server->refuseAuthentications(1000);
    kit::test::LogCapture log;
    EXPECT_EQ(failAllAuthentications(), 0);
    EXPECT_EQ(server->countPrefix("AUTHENTICATE "),
              static_cast<std::size_t>(TorController::kAuthenticationRetries + 1));
    EXPECT_TRUE(
        log.contains("[tor] Control Port: Got unknown post-authenticate message 515 "
                     "Authentication failed"));
    // Drops the defaults object in memory, so the value read next has to come from what was
    // stored.
    kit::UserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(kit::UserDefaults::standard()->boolForKey("appCrashed"))
        << "stored as NO, on disk, before the end";
}

TEST_F(TorControllerQuitTest, PeerThatDoesNotKnowTheCookieGetsNoAuthentication) {
    // In SAFECOOKIE the server proves first that it knows the cookie, in its answer to the
    // challenge. A peer that fails this must not receive the client's own proof.
    server->setImpostor(true);
    EXPECT_EQ(failAllAuthentications(), 0);
    // A failed proof uses up the same retries as a refusal: one try and five retries make six
    // challenges.
    EXPECT_EQ(server->countPrefix("AUTHCHALLENGE SAFECOOKIE "),
              static_cast<std::size_t>(TorController::kAuthenticationRetries + 1));
    // Without a trailing space the prefix also catches a bare AUTHENTICATE; AUTHCHALLENGE does not
    // match it.
    EXPECT_EQ(server->countPrefix("AUTHENTICATE"), 0u);
    EXPECT_EQ(server->count("getinfo status/bootstrap-phase"), 0u);
}

TEST_F(TorControllerTest, RefusalAfterFirstConnectionHupsTwoAndAHalfSecondsLater) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    // Set after the bootstrap, so that the first connection passes and the refusal hits the redial
    // that follows the HUP.
    server->refuseAuthentications(1);
    controller->hupTor();
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return controller->pendingCheckAction() == Action::hupTor; }))
        << "a refusal after the first 100 % arms a HUP";
    EXPECT_NEAR(untilCheck(), 2.5, 1e-9);
    EXPECT_FALSE(controller->isStatusTimeoutPending());
    // Fires the delayed HUP, which arms a redial 1 s later. The single refusal is used up by then,
    // so that connection authenticates 3.5 s after the refusal.
    clock.advance(2.5);
    ASSERT_TRUE(settled(Action::activateTorCheckLoop));
    clock.advance(1);
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
}

TEST_F(TorControllerTest, ReplyBeforeAnyCommandAuthenticatesNothing) {
    // Without a cookie the client stays connected and has sent nothing, which is the state in
    // which an unasked "250 OK" must not count as a successful authentication.
    writesCookie = false;
    start();
    clock.advance(0.15);
    ASSERT_TRUE(runUntil([&] { return server->connections() == 1; }));
    server->sendUnasked("250 OK\r\n");
    ASSERT_TRUE(runUntil([&] {
        return server->unaskedDelivered() && controller->bytesReceived() == server->bytesSent();
    }));
    EXPECT_EQ(controller->lastReply(), "250 OK\r\n") << "the client read it as a whole reply";
    EXPECT_FALSE(controller->controllerIsAuthenticated());
    // Then the cookie comes: the first thing the client says is its challenge, so nothing was
    // sent in answer to the unasked reply.
    writeCookie(std::string(32, '\x42'));
    clock.advance(0.05);
    ASSERT_TRUE(runUntil([&] { return controller->controllerIsAuthenticated(); }));
    auto commands = server->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front().rfind("AUTHCHALLENGE SAFECOOKIE ", 0), 0u) << commands.front();
}

TEST_F(TorControllerTest, TorThreadEndingIsShownOnceAndEndsEveryDial) {
    server.reset();  // this tor never opened its port
    // Has to be set before `start`, because the fake tor thread takes its ending from it.
    endsWith = "[warn] Failed to parse/validate config: Unknown option 'Bogus'.  Failing.";
    kit::test::LogCapture log;
    start();
    ASSERT_TRUE(runUntil([&] { return controller->torHasEnded(); }));
    EXPECT_EQ(delegate->container->calls, std::vector<std::string>{"failure " + *endsWith});
    EXPECT_TRUE(log.contains("[tor] tor has stopped: " + *endsWith));
    EXPECT_EQ(controller->pendingCheckAction(), Action::none) << "the first dial was cancelled";

    // Nothing brings the dialling back: not the clock, a HUP, the foreground or the network.
    controller->hupTor();
    controller->appDidBecomeActive2();
    controller->reachabilityChanged();
    controller->torDidEnd("again");
    // Twenty seconds in steps of one cover every delay the client uses, the longest being 5 s.
    // Draining after each step would also bring out a timer armed by an earlier one.
    for (int step = 0; step < 20; ++step) {
        clock.advance(1);
        kit::test::drain();
    }
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    EXPECT_FALSE(controller->isStatusTimeoutPending());
    // The capture began before `start`, so this covers the first dial as well as the later
    // attempts to revive it.
    EXPECT_FALSE(log.contains("[tor] Checking Tor Control Port"));
    EXPECT_EQ(delegate->container->calls.size(), 1u) << "told once";
}

TEST_F(TorControllerTest, TorThreadEndingAfterTheFirstConnectionClosesTheConnection) {
    bootstrap();
    ASSERT_TRUE(settled(Action::checkTor));
    // Called directly here; in a running app the tor thread posts it to the main thread.
    controller->torDidEnd("[err] tor stopped");
    EXPECT_EQ(delegate->container->calls.back(), "failure [err] tor stopped");
    EXPECT_EQ(controller->pendingCheckAction(), Action::none) << "the five-second check is gone";
    // The check would have sent its query and armed its timeout on this turn of the clock.
    clock.advance(5);
    kit::test::drain();
    EXPECT_EQ(controller->pendingCheckAction(), Action::none);
    EXPECT_FALSE(controller->isStatusTimeoutPending());
    // Two calls from the bootstrap and the one that reports the end.
    EXPECT_EQ(delegate->container->calls.size(), 3u);
}

}  // namespace
}  // namespace tavrin
