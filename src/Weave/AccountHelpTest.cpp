// Account help: the form as the service parses it, the alert for each answer, and the screen
// against a real loopback HTTP server reached through the browser's URL protocol and an
// in-process SOCKS server, as the app reaches the service through Tor: the server parses the
// form, the main loop keeps turning (a main-loop timer fires) while the server holds its answer,
// the alert follows the answer and the screen pops.

#include "Weave/AccountHelp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/SyncTestSupport.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "Weave/SyncScreenTestSupport.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/Locale.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Timer.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"
#include "settings/SettingsFile.h"

namespace tavrin {
namespace {

// The parts of a multipart body, as a form parser reads them: name -> value.
std::map<std::string, std::string> parseForm(const std::string& body, const std::string& boundary) {
    std::map<std::string, std::string> parts;
    const std::string delimiter = "\r\n--" + boundary;
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0) break;
        start += 2;  // CR LF
        const size_t next = body.find(delimiter, start);
        const std::string part = body.substr(start, next - start);
        const size_t headerEnd = part.find("\r\n\r\n");
        const std::string header = part.substr(0, headerEnd);
        const size_t nameAt = header.find("name=\"") + 6;
        parts[header.substr(nameAt, header.find('"', nameAt) - nameAt)] = part.substr(headerEnd + 4);
        at = next;
    }
    return parts;
}

TEST(AccountHelpForm, TheServiceReadsTheThreeFieldsBetweenTheBoundaries) {
    const std::string boundary = AccountHelp::formBoundary("2026-12-27 04:00:00 +0000");
    EXPECT_EQ(boundary, "FFH2026-12-27 04:00:00 +0000HFF");
    const std::string body = AccountHelp::formBody(boundary, "me@example.org", "de_CH");
    EXPECT_EQ(body.substr(0, 4 + 2 + boundary.size() + 2), "\r\n\r\n--" + boundary + "\r\n");
    EXPECT_TRUE(body.ends_with("\r\n--" + boundary + "--\r\n"));
    EXPECT_EQ(parseForm(body, boundary),
              (std::map<std::string, std::string>{{"email", "me@example.org"},
                                                  {"locale", "de_CH"},
                                                  {"campaign", "firefox-home-instructions"}}));
}

TEST(AccountHelpForm, EachStatusHasItsAlert) {
    struct Case {
        int status;
        std::string title;
        std::string message;
    };
    const std::string problem =
        kit::localized("Unable to submit your email, please try again later (%d)");
    auto with = [&](const char* n) {
        std::string m = problem;
        m.replace(m.find("%d"), 2, n);
        return m;
    };
    for (const Case& c :
         {Case{201, kit::localized("Thank you!"), kit::localized("Instructions are on the way")},
          Case{409, kit::localized("Duplicate"),
               kit::localized("That email address has already been submitted")},
          Case{500, "Problem", with("500")}, Case{0, "Problem", with("0")}}) {
        SCOPED_TRACE(c.status);
        const auto info = AccountHelp::alertForStatus(c.status);
        EXPECT_EQ(info[kErrorAlertTitleKey].description(), c.title);
        EXPECT_EQ(info[kErrorAlertMessageKey].description(), c.message);
    }
}

class AccountHelpTest : public test::SyncScreenTest {
  protected:
    static void SetUpTestSuite() { test::ProtocolThroughSocks::registerProtocol(); }
    static void TearDownTestSuite() { test::ProtocolThroughSocks::unregisterProtocol(); }
    void SetUp() override {
        test::ProtocolThroughSocks::useSocksPort(socks_.port());
        SettingsFile::save(kit::Value::dictionary({{"cookies", 1}, {"pipelining", 1}}));
        SyncScreenTest::SetUp();
        nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        presentOverRoot(nav);
    }
    void TearDown() override {
        gate_.open();
        kit::test::drain();
        SyncScreenTest::TearDown();
    }
    // The shipped path table with "Email Submit" at `port` of "help.test" (which the SOCKS
    // server maps to 127.0.0.1), in place of the bundle's.
    void pointFormAt(int port) {
        ASSERT_EQ(test::overrideSyncPath(sandbox.path(), TAVRIN_BUNDLE_DIR, kEmailSubmitPath,
                                         "http://help.test:" + std::to_string(port) + "/submit"),
                  "");
    }
    std::shared_ptr<AccountHelp> showHelp() {
        auto help = std::make_shared<AccountHelp>();
        nav->pushViewController(help, false);
        kit::test::settle();
        return help;
    }
    static void send(AccountHelp& help) {
        ASSERT_TRUE(kit::test::typeText(*help.emailAddr, "me@example.org"));
        ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Send"))));
    }
    static bool turnUntil(const std::function<bool()>& done) {
        return kit::RunLoop::main()->runUntil(done, 60);
    }

    kit::test::LoopbackSocksServer socks_{{"help.test"}};
    kit::test::Gate gate_;  // holds the server's answers
    std::shared_ptr<kit::NavigationController> nav;
};

std::string problem(int status) {
    std::string m = kit::localized("Unable to submit your email, please try again later (%d)");
    m.replace(m.find("%d"), 2, std::to_string(status));
    return "Problem: " + m;
}

TEST_F(AccountHelpTest, TheServiceGetsTheFormWhileTheScreenTurnsAndItsAnswerPicksTheAlert) {
    std::atomic<int> status = 0;
    kit::test::LoopbackHTTPServer server(
        [&](const kit::test::ReceivedRequest&, kit::test::ServerConnection& out) {
            gate_.wait();
            out.respond(status, {{"Content-Type", "text/plain"}}, "");
        });
    // Declared after the server: a failed assertion cannot leave a held answer waiting while the
    // server is being destroyed.
    kit::test::Gate::OpenOnExit releaseOnExit{gate_};
    int refusingPort = 0;
    {
        kit::test::LoopbackHTTPServer gone(
            [](const kit::test::ReceivedRequest&, kit::test::ServerConnection&) {});
        refusingPort = gone.port();
    }
    struct Case {
        int status;  // what the server answers; 0: nothing listens
        std::string alert;
    };
    const Case cases[] = {
        {201, kit::localized("Thank you!") + ": " + kit::localized("Instructions are on the way")},
        {409, kit::localized("Duplicate") + ": " +
                  kit::localized("That email address has already been submitted")},
        {500, problem(500)},
        {0, problem(0)},
    };
    std::size_t answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        status = c.status;
        pointFormAt(c.status ? server.port() : refusingPort);
        service->alerts.clear();
        auto help = showHelp();
        const std::string boundary = "FFH" + kit::Date::now().description() + "HFF";
        send(*help);
        ASSERT_TRUE(help->isSending());
        // A second tap while the form is under way sends nothing more.
        ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Send"))));

        if (c.status) {
            ASSERT_TRUE(turnUntil([&] { return gate_.arrived() == int(answered) + 1; }));
            // The answer is held: the main loop goes on turning and its timers fire.
            bool fired = false;
            auto timer = kit::Timer::scheduledTimer(0.5, false, [&](kit::Timer&) { fired = true; });
            clock.advance(0.5);
            EXPECT_TRUE(fired);
            EXPECT_TRUE(help->isSending());
            EXPECT_TRUE(service->alerts.empty());
            EXPECT_EQ(nav->topViewController(), help);

            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), answered + 1);
            const auto& request = requests.back();
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.target, "/submit");
            EXPECT_EQ(request.field("Content-Type"), "multipart/form-data; boundary=" + boundary);
            EXPECT_TRUE(request.body.starts_with("\r\n\r\n--" + boundary + "\r\n"));
            EXPECT_TRUE(request.body.ends_with("\r\n--" + boundary + "--\r\n"));
            EXPECT_EQ(parseForm(request.body, boundary),
                      (std::map<std::string, std::string>{
                          {"email", "me@example.org"},
                          {"locale", kit::Locale::currentLocaleIdentifier()},
                          {"campaign", "firefox-home-instructions"}}));
            ++answered;
            gate_.allow();
        }
        ASSERT_TRUE(turnUntil([&] { return !service->alerts.empty(); }));
        EXPECT_EQ(service->alerts, (std::vector<std::string>{c.alert}));
        EXPECT_FALSE(help->isSending());
        kit::test::wait(1);
        EXPECT_NE(nav->topViewController(), help);
        EXPECT_FALSE(help->emailAddr->isEditing());
    }
    EXPECT_EQ(server.requests().size(), answered);
    // Every connection went through the SOCKS server, by name.
    const auto destinations = socks_.requestedDestinations();
    EXPECT_EQ(std::set<std::string>(destinations.begin(), destinations.end()),
              (std::set<std::string>{"help.test:" + std::to_string(server.port()),
                                     "help.test:" + std::to_string(refusingPort)}));
}

TEST_F(AccountHelpTest, OfflineReportsCannotSubmitAndPops) {
    service->internet = false;
    auto help = showHelp();
    send(*help);
    kit::test::settle();
    EXPECT_FALSE(help->isSending());
    EXPECT_EQ(service->alerts, (std::vector<std::string>{kit::localized("Cannot Submit") + ": " +
                                                         kit::localized("No internet connection available")}));
    kit::test::wait(1);
    EXPECT_NE(nav->topViewController(), help);
}

}  // namespace
}  // namespace tavrin
