#include "kit/ui/TextField.h"

#include <gtest/gtest.h>

#include "kit/foundation/TestDrain.h"
#include "kit/ui/Button.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/Window.h"

namespace kit {
namespace {

// A window with two fields, and a log of every delegate call and event.
class TextFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 320, 568});
        field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
        other = std::make_shared<TextField>(Rect{10, 50, 200, 30});
        window->addSubview(field);
        window->addSubview(other);
        watch(*field, "a");
        watch(*other, "b");
    }
    void TearDown() override { test::drain(); }

    void watch(TextField& f, std::string name) {
        TextField::Delegate d;
        d.shouldBeginEditing = [this, name](TextField&) {
            log.push_back(name + " shouldBegin");
            return allowBegin;
        };
        d.didBeginEditing = [this, name](TextField&) { log.push_back(name + " didBegin"); };
        d.shouldEndEditing = [this, name](TextField&) {
            log.push_back(name + " shouldEnd");
            return true;
        };
        d.didEndEditing = [this, name](TextField&) { log.push_back(name + " didEnd"); };
        d.shouldChange = [this, name](TextField& t, TextRange r, const std::string& s) {
            log.push_back(name + " shouldChange " + std::to_string(r.location) + "," +
                          std::to_string(r.length) + " '" + s + "' over '" + t.text() + "'");
            return s != refused;
        };
        d.shouldClear = [this, name](TextField&) {
            log.push_back(name + " shouldClear");
            return allowClear;
        };
        d.shouldReturn = [this, name](TextField&) {
            log.push_back(name + " shouldReturn");
            return true;
        };
        f.setDelegate(d);
        f.addTarget(
            [this, name](Control& c) {
                log.push_back(name + " changed '" + static_cast<TextField&>(c).text() + "'");
            },
            ControlEvent::editingChanged);
        f.addTarget([this, name](Control&) { log.push_back(name + " event begin"); },
                    ControlEvent::editingDidBegin);
        f.addTarget([this, name](Control&) { log.push_back(name + " event end"); },
                    ControlEvent::editingDidEnd);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    std::shared_ptr<TextField> other;
    std::vector<std::string> log;
    bool allowBegin = true;
    bool allowClear = true;
    std::string refused = "\x01";
};

TEST_F(TextFieldTest, TypingFollowsThePlatformDelegateOrder) {
    ASSERT_TRUE(test::typeText(*field, "ab"));
    EXPECT_TRUE(test::pressReturn(*field));
    EXPECT_TRUE(test::endEditing(*field));
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "a shouldBegin", "a didBegin", "a event begin", "a shouldChange 0,0 'a' over ''",
                  "a changed 'a'", "a shouldChange 1,0 'b' over 'a'", "a changed 'ab'",
                  "a shouldReturn", "a shouldEnd", "a didEnd", "a event end"}));
    EXPECT_EQ(field->text(), "ab");
    EXPECT_FALSE(field->isEditing());
}

TEST_F(TextFieldTest, RefusedKeystrokesAndRefusedBeginningChangeNothing) {
    refused = "x";
    test::typeText(*field, "axb");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(field->selectedRange(), (TextRange{2, 0}));

    allowBegin = false;
    log.clear();
    EXPECT_FALSE(test::typeText(*other, "z"));
    EXPECT_EQ(log, (std::vector<std::string>{"b shouldBegin"}));
    EXPECT_TRUE(field->isFirstResponder());  // the refusal left the first field editing
    EXPECT_EQ(other->text(), "");
}

TEST_F(TextFieldTest, InsertionReplacesTheSelectionAsTypingWould) {
    field->setText("www.example.org");
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->selectedRange(), (TextRange{15, 0}));  // the caret at the end
    field->setSelectedRange({11, 4});                       // ".org"
    log.clear();
    EXPECT_TRUE(field->insertText(".com"));
    EXPECT_EQ(field->text(), "www.example.com");
    EXPECT_EQ(field->selectedRange(), (TextRange{15, 0}));
    EXPECT_EQ(log, (std::vector<std::string>{"a shouldChange 11,4 '.com' over 'www.example.org'",
                                             "a changed 'www.example.com'"}));
    // A selection past the end is clamped to the text.
    field->setSelectedRange({12, 50});
    EXPECT_EQ(field->selectedRange(), (TextRange{12, 3}));
}

TEST_F(TextFieldTest, RangesCountUTF16UnitsAndBackspaceRemovesWholeCharacters) {
    field->setText("🔒é");
    EXPECT_EQ(field->length(), 3u);
    ASSERT_TRUE(field->becomeFirstResponder());
    log.clear();
    EXPECT_EQ(test::pressBackspace(*field, 3), 2);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(log, (std::vector<std::string>{"a shouldChange 2,1 '' over '🔒é'", "a changed '🔒'",
                                             "a shouldChange 0,2 '' over '🔒'", "a changed ''"}));
}

TEST_F(TextFieldTest, OneFirstResponderPerWindowWithTheKeyboard) {
    EXPECT_FALSE(window->isKeyboardVisible());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(window->isKeyboardVisible());
    log.clear();
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_EQ(log, (std::vector<std::string>{"b shouldBegin", "a shouldEnd", "a didEnd",
                                             "a event end", "b didBegin", "b event begin"}));
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(other->isFirstResponder());
    EXPECT_EQ(test::editingField(window.get()), other);
    other->removeFromSuperview();  // leaving the window ends editing
    EXPECT_FALSE(other->isEditing());
    EXPECT_FALSE(window->isKeyboardVisible());

    // Outside a window, or disabled, a field cannot edit.
    auto loose = std::make_shared<TextField>(Rect{0, 0, 100, 30});
    EXPECT_FALSE(loose->becomeFirstResponder());
    field->setEnabled(false);
    EXPECT_FALSE(field->becomeFirstResponder());
}

TEST_F(TextFieldTest, ClearButtonAsksTheDelegateAndShowsWhileEditing) {
    field->setClearButtonMode(TextFieldViewMode::whileEditing);
    field->setText("tavrin");
    EXPECT_FALSE(field->isClearButtonVisible());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isClearButtonVisible());

    allowClear = false;
    log.clear();
    EXPECT_FALSE(test::tapClearButton(*field));
    EXPECT_EQ(field->text(), "tavrin");
    allowClear = true;
    EXPECT_TRUE(test::tapClearButton(*field));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(log, (std::vector<std::string>{"a shouldClear", "a shouldClear", "a changed ''"}));
    EXPECT_FALSE(field->isClearButtonVisible());
}

TEST_F(TextFieldTest, ReturnEndsEditingOnlyWhenSomeoneListensForIt) {
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(test::pressReturn(*field));
    EXPECT_TRUE(field->isEditing());
    field->addTarget([](Control&) {}, ControlEvent::editingDidEndOnExit);
    EXPECT_TRUE(test::pressReturn(*field));
    EXPECT_FALSE(field->isEditing());
}

TEST_F(TextFieldTest, RightViewFollowsItsModeAndTheAccessorySitsOnTheKeyboard) {
    auto reload = std::make_shared<View>(Rect{0, 0, 20, 20});
    field->setRightView(reload);
    field->setRightViewMode(TextFieldViewMode::unlessEditing);
    auto keys = std::make_shared<View>(Rect{0, 0, 0, 44});
    field->setInputAccessoryView(keys);
    EXPECT_FALSE(reload->isHidden());
    EXPECT_EQ(field->subviews().front(), field->backgroundView());

    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(reload->isHidden());
    EXPECT_EQ(keys->superview(), window);
    EXPECT_EQ(keys->frame().width(), 320);
    EXPECT_EQ(field->subviews().front(), field->backgroundView());
    field->resignFirstResponder();
    EXPECT_FALSE(reload->isHidden());
    EXPECT_FALSE(keys->superview());
}

TEST_F(TextFieldTest, EditsInsideTheTextReplaceWholeCharactersOrLeaveReplacementCharacters) {
    struct Case {
        const char* name;
        std::string text;
        TextRange selection;
        std::string inserted;
        std::string expected;
        TextRange caret;
        std::size_t length;
    };
    const std::string fffd = "\uFFFD";
    const std::vector<Case> cases = {
        {"middle", "a\u00e9\U0001F512b", {1, 1}, "xy", "axy\U0001F512b", {3, 0}, 6},
        {"afterPair", "a\U0001F512b", {3, 0}, "\U0001F30D", "a\U0001F512\U0001F30Db", {5, 0}, 6},
        {"overPair", "a\U0001F512b", {1, 2}, "", "ab", {1, 0}, 2},
        {"inPair", "\U0001F512", {1, 0}, "a", fffd + "a" + fffd, {2, 0}, 3},
        {"malformedBytes", "a\xff", {0, 0}, "b", "ba" + fffd, {1, 0}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(c.text);
        ASSERT_TRUE(field->becomeFirstResponder());
        field->setSelectedRange(c.selection);
        EXPECT_TRUE(field->insertText(c.inserted));
        EXPECT_EQ(field->text(), c.expected);
        EXPECT_EQ(field->selectedRange(), c.caret);
        EXPECT_EQ(field->length(), c.length);
        field->resignFirstResponder();
    }
}

// Typing costs each keystroke what it inserts: four mebibytes go in one keystroke per
// character, each asked of the delegate at the caret, and the field holds every byte.
TEST_F(TextFieldTest, TypingFourMebibytesKeepsEveryKeystrokeAndEveryByte) {
    auto big = std::make_shared<TextField>(Rect{10, 90, 200, 30});
    window->addSubview(big);
    std::size_t asked = 0, changed = 0, expectedUnits = 0;
    bool atTheCaret = true;
    TextField::Delegate d;
    d.shouldChange = [&](TextField& f, TextRange r, const std::string& s) {
        ++asked;
        atTheCaret =
            atTheCaret && r == TextRange{f.length(), 0} && f.selectedRange() == r && !s.empty();
        return true;
    };
    big->setDelegate(d);
    big->addTarget([&](Control&) { ++changed; }, ControlEvent::editingChanged);
    const std::string piece = "ab \u00e9\u20ac\U0001F512 ";  // 1, 2, 3 and 4 bytes a character
    std::string text;
    std::size_t characters = 0;
    while (text.size() < (4u << 20)) {
        text += piece;
        characters += 7;
        expectedUnits += 8;
    }

    ASSERT_TRUE(test::typeText(*big, text));
    EXPECT_EQ(asked, characters);
    EXPECT_EQ(changed, characters);
    EXPECT_TRUE(atTheCaret);
    EXPECT_TRUE(big->text() == text) << "the field lost or changed bytes";
    EXPECT_EQ(big->length(), expectedUnits);
    EXPECT_EQ(big->selectedRange(), (TextRange{expectedUnits, 0}));
    // Backspace still removes whole characters at the end of it.
    EXPECT_EQ(test::pressBackspace(*big, 2), 2);
    EXPECT_EQ(big->length(), expectedUnits - 3);
    EXPECT_TRUE(big->text() == text.substr(0, text.size() - 5));
}

// A field drawing its text its own way, as the address field does.
class RecordingField : public TextField {
  public:
    using TextField::TextField;
    Rect textRectForBounds(const Rect& b) const override {
        return {b.x() + 29, b.y(), b.width() - 58, b.height()};
    }
    Rect editingRectForBounds(const Rect& b) const override {
        return {b.x() + 5, b.y(), b.width() - 34, b.height()};
    }
    void drawTextInRect(GraphicsContext& context, const Rect& rect) override {
        drawnIn.push_back(rect);
        TextField::drawTextInRect(context, rect);
    }
    std::vector<Rect> drawnIn;
};

TEST_F(TextFieldTest, DrawingUsesTheOverriddenRectsAndSubviewZeroFadesTheBox) {
    auto f = std::make_shared<RecordingField>(Rect{0, 0, 200, 30});
    window->addSubview(f);
    f->setBorderStyle(TextBorderStyle::roundedRect);
    f->setText("example.com");
    auto render = [&] {
        auto c = GraphicsContext::makeImage({200, 30}, false, 1);
        f->render(*c);
        return c;
    };
    auto shot = render();
    ASSERT_EQ(f->drawnIn.size(), 1u);
    EXPECT_EQ(f->drawnIn[0], (Rect{29, 0, 142, 30}));
    EXPECT_NEAR(shot->pixel(3, 15).alpha, 1, 0.01);  // inside the white box, left of the text
    EXPECT_NEAR(shot->pixel(3, 15).red, 1, 0.01);

    f->backgroundView()->setAlpha(0);
    f->becomeFirstResponder();
    auto faded = render();
    ASSERT_EQ(f->drawnIn.size(), 2u);
    EXPECT_EQ(f->drawnIn[1], (Rect{5, 0, 166, 30}));
    EXPECT_NEAR(faded->pixel(3, 15).alpha, 0, 0.01);
}

}  // namespace
}  // namespace kit
