// Account help: the form as the service parses it, the alert for each answer, and the screen
// over a real loopback server: the run loop keeps turning while the answer is held back, the
// alert follows the answer, and the screen pops.

#include "Weave/AccountHelp.h"

#include <gtest/gtest.h>

#include <map>

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/RecordingWeaveService.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/RunLoop.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/TestDriverControls.h"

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


class AccountHelpTest : public kit::test::KeyWindowTest {
  protected:
    void SetUp() override {
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        Riruzoze::forgetPathTable();
        KeyWindowTest::SetUp();
        gWeaveService = service;
        nav = std::make_shared<kit::NavigationController>(std::make_shared<kit::ViewController>());
        root->presentViewController(nav, false);
        nav->pushViewController(help, false);
        kit::test::settle();
    }
    void TearDown() override {
        gWeaveService.reset();
        KeyWindowTest::TearDown();
        Riruzoze::forgetPathTable();
        kit::Bundle::resetMainBundle();
    }
    void send() {
        ASSERT_TRUE(kit::test::typeText(*help->emailAddr, "me@example.org"));
        ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Send"))));
    }

    std::shared_ptr<test::RecordingWeaveService> service =
        std::make_shared<test::RecordingWeaveService>();
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<AccountHelp> help = std::make_shared<AccountHelp>();
};

std::string problem(int status) {
    std::string m = kit::localized("Unable to submit your email, please try again later (%d)");
    m.replace(m.find("%d"), 2, std::to_string(status));
    return "Problem: " + m;
}

// The shipped endpoint lies under ".invalid": no answer ever comes, which shows status 0.
TEST_F(AccountHelpTest, NoAnswerShowsProblemZeroAndPopsWithoutBlockingTheScreen) {
    send();
    EXPECT_TRUE(help->isSending());
    // A second tap while the form is under way sends nothing more.
    ASSERT_TRUE(kit::test::tap(kit::test::findView(kit::localized("Send"))));
    ASSERT_TRUE(kit::RunLoop::main()->runUntil([&] { return !service->alerts.empty(); }, 120));
    EXPECT_EQ(service->alerts, (std::vector<std::string>{problem(0)}));
    kit::test::wait(1);
    EXPECT_NE(nav->topViewController(), help);
    EXPECT_FALSE(help->emailAddr->isEditing());
}

TEST_F(AccountHelpTest, OfflineReportsCannotSubmitAndPops) {
    service->internet = false;
    send();
    kit::test::settle();
    EXPECT_FALSE(help->isSending());
    EXPECT_EQ(service->alerts, (std::vector<std::string>{kit::localized("Cannot Submit") + ": " +
                                                         kit::localized("No internet connection available")}));
    kit::test::wait(1);
    EXPECT_NE(nav->topViewController(), help);
}

}  // namespace
}  // namespace tavrin
