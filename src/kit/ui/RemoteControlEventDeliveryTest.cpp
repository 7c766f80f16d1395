/*
 * Sends remote-control events through the test driver and the console to a screen that records
 * what arrives. The screen and its field take turns as first responder, which covers direct
 * delivery and delivery along the chain. One test walks through the states in order, and each step
 * relies on the receiving state and first responder left by the one before.
 */
#include "kit/ui/RemoteControlEventDelivery.h"

#include <gtest/gtest.h>

#include <sstream>

#include "kit/device/RemoteControlEvents.h"
#include "kit/foundation/TestDrain.h"
#include "kit/ui/Console.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/TestDriver.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// A screen that takes remote-control events, with a view that can be first responder but
// leaves them to its chain.
class ListeningScreen : public ViewController {
  public:
    class Field : public View {
      public:
        using View::View;
        bool canBecomeFirstResponder() const override { return true; }
    };
    // Empty until viewDidLoad makes it.
    std::shared_ptr<Field> field;
    // Type and subtype as plain numbers, so that they compare with the numbers typed at the
    // console.
    std::vector<std::pair<int, int>> events;
    bool canBecomeFirstResponder() const override { return true; }
    void viewDidLoad() override {
        field = std::make_shared<Field>(Rect{0, 0, 50, 50});
        view()->addSubview(field);
    }
    // Does not call the base method, so the event stops here instead of going further along the
    // chain.
    void remoteControlReceivedWithEvent(const Event& event) override {
        events.emplace_back(static_cast<int>(event.type), static_cast<int>(event.subtype));
    }
};

class RemoteControlEventDeliveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The receiving state belongs to no object of this fixture, so it is reset before and
        // after the test to keep it from leaking into others.
        RemoteControlEvents::reset();
        screen = std::make_shared<ListeningScreen>();
        window = test::showInKeyWindow(screen);
    }
    void TearDown() override { RemoteControlEvents::reset(); }
    // Runs one line in a console of its own and returns just what that line printed.
    std::string console(const std::string& line) {
        std::ostringstream out;
        Console(out).execute(line);
        return out.str();
    }
    test::ManualClockScope clock;
    std::shared_ptr<ListeningScreen> screen;
    std::shared_ptr<Window> window;
};

// Events reach the first responder, or the responder its chain leads to, only while the app
// receives them; the console's `remote` sends them and says why one could not go.
TEST_F(RemoteControlEventDeliveryTest, EventsGoToTheFirstResponderWhileTheAppReceivesThem) {
    using Events = std::vector<std::pair<int, int>>;
    // With a first responder in place, the two refusals that follow can only come from the app not
    // receiving.
    ASSERT_TRUE(screen->becomeFirstResponder());
    EXPECT_FALSE(test::remoteControl(EventSubtype::remoteControlPlay)) << "not receiving yet";
    EXPECT_EQ(console("remote 100"), "error: the app does not receive remote-control events now\n");
    RemoteControlEvents::beginReceiving();
    EXPECT_TRUE(test::remoteControl(EventSubtype::remoteControlPause));
    EXPECT_EQ(screen->events, (Events{{2, 101}}));
    // The screen resigns in favour of its field. The field does not override the event method, so
    // 108 climbs from it through the screen's view to the screen.
    ASSERT_TRUE(screen->field->becomeFirstResponder());
    EXPECT_EQ(console("remote 108"), "ok remote 108\n");
    EXPECT_EQ(screen->events, (Events{{2, 101}, {2, 108}})) << "passed along the chain";

    // The answer is the end of the message, after the opening quote. The cases are one below and
    // one above the range, a fraction, a word and no argument at all.
    struct Case {
        const char* line;
        const char* answer;
    };
    const char* badSubtype = "error: remote SUBTYPE: SUBTYPE is a whole number from 100 to 109, not '";
    const Case cases[] = {
        {"remote 99", "99'\n"}, {"remote 110", "110'\n"}, {"remote 101.5", "101.5'\n"},
        {"remote pause", "pause'\n"}, {"remote", "'\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console(c.line), std::string(badSubtype) + c.answer) << c.line;
    // Still the two events from before: no rejected line reached the screen.
    EXPECT_EQ(screen->events.size(), 2u);

    // Resigning leaves the window with no first responder; the status does not fall back to the
    // screen, so 103 has nowhere to go.
    ASSERT_TRUE(screen->field->resignFirstResponder());
    EXPECT_EQ(console("remote 103"), "error: no first responder takes remote-control events\n");
    // The screen takes the status again so that the last refusal is due to endReceiving() alone.
    ASSERT_TRUE(screen->becomeFirstResponder());
    RemoteControlEvents::endReceiving();
    EXPECT_FALSE(test::remoteControl(EventSubtype::remoteControlTogglePlayPause));
    EXPECT_EQ(screen->events.size(), 2u);
}

}  // namespace
}  // namespace kit
