// `present NAME` for a screen the app opens itself: the action runs, and its result is checked.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "kit/ui/Console.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/ViewController.h"

namespace kit {
namespace {

// Plays `present` scripts through a real Console against the key window's root controller and
// reads back one answer per line. The registry behind `present` is static, so names registered in
// a test body outlive it unless TearDown removes them.
class ConsoleScreenActionTest : public test::KeyWindowTest {
  protected:
    // Some actions hold references to the test body's locals, so they must not stay registered
    // after the test. An empty function removes an entry.
    void TearDown() override {
        Console::registerScreenAction("opens", {});
        Console::registerScreenAction("opens-nothing", {});
        Console::registerScreen("plain", {});
        test::KeyWindowTest::TearDown();
    }
    std::vector<std::string> run(const std::string& script) {
        std::istringstream in(script);
        std::ostringstream out;
        Console console(out);
        console.run(in);
        std::vector<std::string> lines;
        std::istringstream result(out.str());
        for (std::string l; std::getline(result, l);) lines.push_back(l);
        return lines;
    }
};

TEST_F(ConsoleScreenActionTest, AnActionEntryRunsItsActionBesideTheScreenEntries) {
    auto shown = std::make_shared<ViewController>();
    int runs = 0;
    Console::registerScreenAction("opens", [&] {
        ++runs;
        root->presentViewController(shown, false);
    });
    Console::registerScreenAction("opens-nothing", [&] { ++runs; });
    Console::registerScreen("plain", [] { return std::make_shared<ViewController>(); });
    // The second command is refused before its action runs, because `shown` is still up, so `runs`
    // stays at 1.
    const auto out = run("present opens\npresent opens\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "ok presented opens");
    EXPECT_EQ(out[1].rfind("error: the presented ", 0), 0u) << out[1];
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(root->presentedViewController(), shown);
    // The root must present nothing again, or the next script would be refused too.
    root->dismissViewController(false);
    test::clearOverlays();

    // `opens-nothing` does run, taking `runs` to 2, and fails because nothing is presented
    // afterwards. The unknown name is answered with names of both kinds of entry.
    const auto more = run("present opens-nothing\npresent nothing-such\n");
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0], "error: the screen 'opens-nothing' did not open");
    EXPECT_NE(more[1].find("known: "), std::string::npos);
    for (const char* name : {"opens", "opens-nothing", "plain"})
        EXPECT_NE(more[1].find(name), std::string::npos) << more[1];
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace kit
