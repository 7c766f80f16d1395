// The keyboard's notifications around a field's editing: their order and their frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/device/Device.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

struct Posted {
    std::string name;
    Rect bounds;
    Rect begin;
};

class KeyboardNotificationsTest : public test::KeyWindowTest {
  protected:
    void SetUp() override {
        test::KeyWindowTest::SetUp();
        field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
        root->view()->addSubview(field);
        auto center = NotificationCenter::defaultCenter();
        for (const char* name : {kKeyboardDidShowNotification, kKeyboardWillHideNotification,
                                 kKeyboardDidHideNotification}) {
            observers.push_back(center->addObserver(name, nullptr, [this](const Notification& n) {
                posted.push_back(
                    {n.name(), keyboardBounds(n.userInfo()), keyboardFrameBegin(n.userInfo())});
            }));
        }
    }
    std::shared_ptr<TextField> field;
    std::vector<ObserverToken> observers;
    std::vector<Posted> posted;
};

TEST_F(KeyboardNotificationsTest, ShowSlidesUpFromTheBottomAndHideIsAnnouncedBeforeItIsDone) {
    struct Case {
        UserInterfaceIdiom idiom;
        double height;
    };
    for (const Case& c : {Case{UserInterfaceIdiom::pad, 264}, Case{UserInterfaceIdiom::phone, 216}}) {
        Device::setUserInterfaceIdiom(c.idiom);
        posted.clear();
        const double width = window->bounds().width();
        const double bottom = window->bounds().height();
        ASSERT_TRUE(field->becomeFirstResponder());
        ASSERT_TRUE(field->resignFirstResponder());
        ASSERT_EQ(posted.size(), 3u);
        EXPECT_EQ(posted[0].name, kKeyboardDidShowNotification);
        EXPECT_EQ(posted[1].name, kKeyboardWillHideNotification);
        EXPECT_EQ(posted[2].name, kKeyboardDidHideNotification);
        for (const auto& p : posted) EXPECT_EQ(p.bounds, (Rect{0, 0, width, c.height})) << p.name;
        EXPECT_EQ(posted[0].begin, (Rect{0, bottom, width, c.height}));
        EXPECT_EQ(posted[1].begin, (Rect{0, bottom - c.height, width, c.height}));
    }
}

TEST(KeyboardUserInfoTest, ANotificationWithoutABeginFrameReadsAsEmpty) {
    const Value info = keyboardUserInfo({0, 0, 768, 264});
    EXPECT_EQ(keyboardFrameBegin(info), Rect{});
    EXPECT_EQ(keyboardBounds(info), (Rect{0, 0, 768, 264}));
    EXPECT_EQ(keyboardFrameBegin(keyboardUserInfo({}, Rect{1, 2, 3, 4})), (Rect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace kit
