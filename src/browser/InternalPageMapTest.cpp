#include "browser/InternalPageMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Strings.h"

namespace tavrin {
namespace {

constexpr const char* kBundle = TAVRIN_BUNDLE_DIR;

kit::URL url(const std::string& text) {
    auto parsed = kit::URL::URLWithString(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*kit::URL::URLWithString("about:blank"));
}

// The bundle file a target's address names, as a path.
std::optional<std::string> fileOf(const InternalPageMap::Target& target) {
    if (!target.url) return std::nullopt;
    return target.url->path();
}

class InternalPageMapTest : public ::testing::Test {
  protected:
    void SetUp() override { kit::Bundle::setMainBundlePath(kBundle); }
    void TearDown() override { kit::Bundle::resetMainBundle(); }
};

TEST_F(InternalPageMapTest, EveryWordOpensAFileOfTheBundle) {
    std::set<std::string> files{std::string(InternalPageMap::kStartPage)};
    for (const auto& row : InternalPageMap::rows()) {
        auto target =
            InternalPageMap::loadInternalURL(url("tavrinbrowser:" + std::string(row.word)));
        if (!row.file) {
            EXPECT_TRUE(target.forceQuit) << row.word;
            EXPECT_FALSE(target.url) << row.word;
            continue;
        }
        EXPECT_FALSE(target.forceQuit) << row.word;
        ASSERT_TRUE(target.url) << row.word;
        // The form the load policy recognises by its tail.
        EXPECT_TRUE(kit::hasSuffix(target.url->absoluteString(),
                                   "Tavrin%20Browser.app/" + std::string(*row.file)))
            << target.url->absoluteString();
        EXPECT_TRUE(std::filesystem::is_regular_file(*fileOf(target)))
            << row.word << " -> " << *fileOf(target);
        files.insert(std::string(*row.file));
    }
    auto home = InternalPageMap::loadInternalURL(url("tavrinbrowser:home"));
    ASSERT_TRUE(home.url);
    EXPECT_TRUE(std::filesystem::is_regular_file(*fileOf(home)));
    EXPECT_EQ(files.size(), 11u);  // no two words share a file
}

TEST_F(InternalPageMapTest, TheFirstWordFoundDecides) {
    const std::string bundle = "/var/x/Tavrin Browser.app";
    const std::string prefix = "file:///var//x//Tavrin%20Browser.app/";
    struct Case {
        std::string address;
        std::optional<std::string> opens;  // the file name, or none
        bool forceQuit = false;
    };
    const Case cases[] = {
        {"tavrinbrowser:about", prefix + "about.html"},
        {"tavrinbrowser:help-about", prefix + "about.html"},
        {"tavrinbrowser:help", prefix + "help.html"},
        {"tavrinbrowser:start2", prefix + "startup2.html"},
        {"tavrinbrowser:streaming", prefix + "tavrinchannel.html"},
        {"tavrinbrowser:strict", prefix + "add_strict_nodes_gb.png"},
        {"tavrinbrowser:restartapp", prefix + "tor_quit_app.png"},
        {"tavrinbrowser:About", prefix + "startup.html"},
        {"tavrinbrowser:home", prefix + "startup.html"},
        {"tavrinbrowser:", prefix + "startup.html"},
        {"tavrinbrowser:forcequit", std::nullopt, true},
        {"tavrinbrowser:helpforcequit", prefix + "help.html"},
        // Every file address is kept inside the bundle.
        {"file:///home/user/Documents/movie.mp4", prefix + "startup.html"},
        {"file:///home/user/Documents/about-me.pdf", prefix + "about.html"},
        {"http://example.com/about", std::nullopt},
        {"https://help.example/", std::nullopt},
        {"TAVRINBROWSER:about", std::nullopt},
        {"data:text/html,about", std::nullopt},
    };
    for (const auto& c : cases) {
        auto target = InternalPageMap::loadInternalURL(url(c.address), bundle);
        EXPECT_EQ(target.forceQuit, c.forceQuit) << c.address;
        ASSERT_EQ(target.url.has_value(), c.opens.has_value()) << c.address;
        if (target.url) {
            EXPECT_EQ(target.url->absoluteString(), *c.opens) << c.address;
        }
    }
}

TEST_F(InternalPageMapTest, BundleAddressesDoubleTheSlashesAndEscapeThePath) {
    EXPECT_EQ(InternalPageMap::preparedResourcePath("/var/x/Tavrin Browser.app"),
              "//var//x//Tavrin%20Browser.app");
    auto about = InternalPageMap::bundleFileURL("about.html", "/var/x/Tavrin Browser.app");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->absoluteString(), "file:///var//x//Tavrin%20Browser.app/about.html");

    // Characters that would end the path or start an escape stay part of the path.
    const std::string odd = "/tmp/a#b?c%d/Tavrin Browser.app";
    auto help = InternalPageMap::bundleFileURL("help.html", odd);
    ASSERT_TRUE(help);
    EXPECT_FALSE(help->query());
    EXPECT_FALSE(help->fragment());
    EXPECT_EQ(std::filesystem::path(help->path()).lexically_normal(),
              std::filesystem::path(odd + "/help.html"));
}

TEST_F(InternalPageMapTest, WordsInTheBundlesOwnPathDoNotChooseThePage) {
    // A home directory called "helper" must not turn every bundle page into the help page.
    const std::string bundle = "/home/helper/Tavrin Browser.app";
    for (const std::string address : {"file:///home//helper//Tavrin%20Browser.app/startup.html",
                                      "file:///home/helper/Tavrin%20Browser.app/startup.html"}) {
        auto target = InternalPageMap::loadInternalURL(url(address), bundle);
        ASSERT_TRUE(target.url) << address;
        EXPECT_TRUE(kit::hasSuffix(target.url->absoluteString(), "/startup.html")) << address;
    }
    auto about = InternalPageMap::loadInternalURL(
        url("file:///home//helper//Tavrin%20Browser.app/about.html"), bundle);
    ASSERT_TRUE(about.url);
    EXPECT_TRUE(kit::hasSuffix(about.url->absoluteString(), "/about.html"));
}

TEST_F(InternalPageMapTest, AnInternalPageShowsItsAddressAndReloadsItsFile) {
    auto internal = url("tavrinbrowser:about");
    auto opened =
        InternalPageMap::locationsForOpening(internal, InternalPageMap::loadInternalURL(internal));
    EXPECT_EQ(opened.location, internal);
    ASSERT_TRUE(opened.internalLocation);
    EXPECT_TRUE(kit::hasSuffix(opened.internalLocation->absoluteString(), "/about.html"));

    auto reloaded = InternalPageMap::locationsForReload(opened);
    EXPECT_EQ(reloaded.location, internal);
    EXPECT_EQ(reloaded.internalLocation, opened.internalLocation);
}

TEST_F(InternalPageMapTest, AnOrdinaryPageReloadsTheAddressItShowsNow) {
    auto first = url("https://one.example/");
    auto opened =
        InternalPageMap::locationsForOpening(first, InternalPageMap::loadInternalURL(first));
    EXPECT_EQ(opened.location, first);
    EXPECT_EQ(opened.internalLocation, first);

    // Links and redirections moved the page on since.
    opened.location = url("https://two.example/after");
    auto reloaded = InternalPageMap::locationsForReload(opened);
    EXPECT_EQ(reloaded.internalLocation, url("https://two.example/after"));
}

TEST_F(InternalPageMapTest, TheForceQuitAddressIsLoadedAsItStands) {
    auto quit = url("tavrinbrowser:forcequit");
    auto target = InternalPageMap::loadInternalURL(quit);
    EXPECT_TRUE(target.forceQuit);
    auto opened = InternalPageMap::locationsForOpening(quit, target);
    EXPECT_EQ(opened.internalLocation, quit);
}

TEST_F(InternalPageMapTest, ThePagesUseNothingOutsideTheBundle) {
    // Internal pages must work offline and never reach the network: every reference is an
    // internal address, a fragment, or a file of the bundle.
    const std::regex reference(R"((?:src|href|action|srcset|poster|data)\s*=\s*["']([^"']*)["'])",
                               std::regex::icase);
    const std::regex styleURL(R"(url\s*\()", std::regex::icase);
    for (const auto& row : InternalPageMap::rows()) {
        if (!row.file || !kit::hasSuffix(*row.file, ".html")) continue;
        const std::string path = std::string(kBundle) + "/" + std::string(*row.file);
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        const std::string html((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(html.find("<script"), std::string::npos) << *row.file;
        EXPECT_FALSE(std::regex_search(html, styleURL)) << *row.file;
        EXPECT_NE(html.find("<title>"), std::string::npos) << *row.file;
        for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
            const std::string target = (*it)[1];
            if (kit::hasPrefix(target, "tavrinbrowser:") || kit::hasPrefix(target, "#")) continue;
            EXPECT_EQ(target.find(':'), std::string::npos) << *row.file << ": " << target;
            EXPECT_TRUE(std::filesystem::is_regular_file(std::string(kBundle) + "/" + target))
                << *row.file << ": " << target;
        }
    }
}

}  // namespace
}  // namespace tavrin
