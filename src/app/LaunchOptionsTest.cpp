#include "app/LaunchOptions.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"

namespace tavrin {
namespace {

std::optional<LaunchOptions> parse(std::vector<std::string> args, std::string* error = nullptr) {
    std::string e;
    auto result = LaunchOptions::parse(args, e);
    if (error) *error = e;
    return result;
}

TEST(LaunchOptions, AcceptsHomeAndDeviceInBothForms) {
    auto a = parse({"--home", "/tmp/x", "--device", "iphone"});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->home, "/tmp/x");
    EXPECT_EQ(a->device, DeviceIdiom::phone);

    auto b = parse({"--home=/tmp/y", "--device=ipad"});
    ASSERT_TRUE(b);
    EXPECT_EQ(b->home, "/tmp/y");
    EXPECT_EQ(b->device, DeviceIdiom::pad);
    EXPECT_FALSE(b->help);
}

TEST(LaunchOptions, EachDeviceGivesItsIdiomAndScreen) {
    struct Case {
        const char* device;
        kit::UserInterfaceIdiom idiom;
        kit::ScreenBounds screen;
    } cases[] = {{"ipad", kit::UserInterfaceIdiom::pad, {768, 1024}},
                 {"iphone", kit::UserInterfaceIdiom::phone, {320, 568}},
                 {"iphone-375", kit::UserInterfaceIdiom::phone, {375, 667}},
                 {"iphone-414", kit::UserInterfaceIdiom::phone, {414, 736}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        kit::Device::resetToDefaults();
        auto options = parse({"--device", c.device});
        ASSERT_TRUE(options);
        options->applyDevice();
        EXPECT_EQ(kit::Device::userInterfaceIdiom(), c.idiom);
        EXPECT_EQ(kit::Device::screenBounds(), c.screen);
    }
    kit::Device::resetToDefaults();
}

TEST(LaunchOptions, DefaultsToPadAndXdgHome) {
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    auto a = parse({});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->home, "/srv/data/tavrin");
    EXPECT_EQ(a->device, DeviceIdiom::pad);
}

TEST(LaunchOptions, RejectsBadArgumentsNamingThem) {
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    const Case cases[] = {
        {{"--bogus"}, "--bogus"}, {{"--device", "android"}, "android"}, {{"--home"}, "--home"},
        {{"--home="}, "--home"},  {{"--device"}, "--device"},
        {{"--bundle"}, "--bundle"}, {{"--bundle="}, "--bundle"},
        {{"--bundle", "/nonexistent/bundle.app"}, "/nonexistent/bundle.app"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, &error)) << c.mentions;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(LaunchOptions, ConsoleAndScriptAreRecognised) {
    auto a = parse({"--console"});
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->console);
    EXPECT_TRUE(a->script.empty());

    auto b = parse({"--script", "/tmp/s.txt"});
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->console);
    EXPECT_EQ(b->script, "/tmp/s.txt");
    auto c = parse({"--script=run.txt"});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->script, "run.txt");

    for (auto args :
         {std::vector<std::string>{"--script"}, std::vector<std::string>{"--script="}}) {
        std::string error;
        EXPECT_FALSE(parse(args, &error));
        EXPECT_NE(error.find("--script"), std::string::npos) << error;
    }
}

TEST(LaunchOptions, BundleIsADirectory) {
    auto a = parse({"--bundle", "/tmp"});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->bundle, "/tmp");
    auto b = parse({});
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->bundle.empty()) << "the build's bundle by default";
}

TEST(LaunchOptions, HelpIsRecognised) {
    auto a = parse({"--help"});
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->help);
    EXPECT_NE(LaunchOptions::usage().find("--device"), std::string::npos);
    EXPECT_NE(LaunchOptions::usage().find("--script FILE"), std::string::npos);
    EXPECT_NE(LaunchOptions::usage().find("present sync-signin"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
