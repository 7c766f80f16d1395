// Nothing of a page stays on disk: after a session in a process that quits the way the app does
// (through kit::terminateProcess and _Exit), neither the home nor the user's HOME holds the page's
// address, title, cookie or storage, and Chromium's profile is gone, also the ones earlier runs
// left.
//
// The session runs in a child process: this binary again, with one extra test registered only
// when the child's environment names its home.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/Sandbox.h"
#include "kit/web/ChromiumProcess.h"
#include "kit/web/ChromiumWebEngineTestSupport.h"

extern char** environ;

namespace kit::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildHome = "TAVRIN_WEB_SESSION_HOME";
constexpr const char* kChildSocksPort = "TAVRIN_WEB_SESSION_SOCKS_PORT";
constexpr const char* kChildURL = "TAVRIN_WEB_SESSION_URL";

// Every trace of the page carries this word.
constexpr const char* kMark = "quokka";

// The child's session: loads the page through the shared browser in the given home, checks that
// it is shown, and quits the way the app does.
void childSession() {
    setMainThread();
    std::string error;
    ASSERT_TRUE(Sandbox::setHome(std::getenv(kChildHome), &error)) << error;
    Seen::shared().socksPort = std::atoi(std::getenv(kChildSocksPort));
    URLProtocol::registerClass<SiteURLProtocol>("SiteURLProtocol");
    ChromiumWebEngine::install();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto webView = std::make_shared<WebView>(Rect{{0, 0}, {320, 480}});
    webView->setDelegate(delegate);
    ASSERT_TRUE(std::dynamic_pointer_cast<ChromiumWebEngine>(webView->engine()));
    webView->loadRequest(URLRequest(*URL::URLWithString(std::getenv(kChildURL))));
    ASSERT_TRUE(RunLoop::main()->runUntil(
        [&] { return delegate->finishes > 0 && !webView->isLoading(); }, 20));
    ASSERT_EQ(webView->stringByEvaluatingJavaScriptFromString("document.title"),
              "Quokka Private Title");
    ASSERT_EQ(webView->stringByEvaluatingJavaScriptFromString("localStorage.getItem('quokka')"),
              "quokka-storage-value");
    terminateProcess(::testing::Test::HasFailure() ? 1 : 0);
}

class ChildSession : public ::testing::Test {
  public:
    void TestBody() override { childSession(); }
};

// Registered only in the child, so the parent's runs never see it.
const bool childRegistered = [] {
    if (std::getenv(kChildHome)) {
        ::testing::RegisterTest("ChromiumSessionChild", "Session", nullptr, nullptr, __FILE__,
                                __LINE__, []() -> ::testing::Test* { return new ChildSession; });
    }
    return true;
}();

// The files under `root` whose bytes hold `word` in UTF-8 or UTF-16, case ignored.
std::vector<std::string> filesHolding(const fs::path& root, const std::string& word) {
    auto lower = [](std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::string wide;
    for (char c : word) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec || !it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes = lower(std::string(std::istreambuf_iterator<char>(in), {}));
        if (bytes.find(word) != std::string::npos || bytes.find(wide) != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

std::vector<std::string> profilesUnder(const fs::path& directory) {
    std::vector<std::string> profiles;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        if (entry.path().filename().string().rfind("chromium-", 0) == 0)
            profiles.push_back(entry.path().string());
    }
    return profiles;
}

class ChromiumProfileTest : public ChromiumWebEngineTest {
  protected:
    static void SetUpTestSuite() {
        ChromiumWebEngineTest::SetUpTestSuite();
        route("/quokka-private-page.html", [](const ReceivedRequest&, ServerConnection& out) {
            out.respond(200, {{"Content-Type", "text/html; charset=utf-8"}},
                        "<html><head><title>Quokka Private Title</title></head><body>page<script>"
                        "document.cookie = 'quokka-cookie=quokka-cookie-value; max-age=99999';"
                        "localStorage.setItem('quokka', 'quokka-storage-value');"
                        "</script></body></html>");
        });
    }
};

TEST_F(ChromiumProfileTest, NothingOfASessionStaysOnDiskAfterTheProcessQuits) {
    fs::path root = dir_ / "session";
    fs::path home = root / "home";
    fs::path userHome = root / "user";
    fs::path temporary = root / "t";
    fs::create_directories(home / "tmp");
    fs::create_directories(userHome);
    fs::create_directories(temporary);
    // Profiles an earlier run left: one of a process that is gone, one of an earlier version.
    pid_t gone = ::fork();
    if (gone == 0) std::_Exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    fs::path left =
        home / "tmp" /
        (std::string(ChromiumProcess::ProfilePrefix) + std::to_string(gone) + "-AbCdEf");
    fs::create_directories(left / "Default");
    std::ofstream(left / "Default" / "History") << "a page seen earlier";
    fs::create_directories(home / "tmp" / "chromium-Xy12Zw" / "Default");

    std::string url = site("/quokka-private-page.html");
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=ChromiumSessionChild.*"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (text.rfind("HOME=", 0) != 0 && text.rfind("TMPDIR=", 0) != 0)
            environment.emplace_back(text);
    }
    environment.push_back("HOME=" + userHome.string());
    environment.push_back("TMPDIR=" + temporary.string());
    environment.push_back(std::string(kChildHome) + "=" + home.string());
    environment.push_back(std::string(kChildSocksPort) + "=" +
                          std::to_string(Seen::shared().socksPort));
    environment.push_back(std::string(kChildURL) + "=" + url);
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (auto& s : strings) result.push_back(s.data());
        result.push_back(nullptr);
        return result;
    };
    auto argv = pointers(args);
    auto envp = pointers(environment);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child's session failed";
    ASSERT_GT(server_->requests().size(), 0u);

    EXPECT_EQ(filesHolding(root, kMark), std::vector<std::string>());
    EXPECT_EQ(profilesUnder(home / "tmp"), std::vector<std::string>());
    // and Chromium left nothing of its own (config, crash reports, its singleton socket) in the
    // user's HOME or the temporary directory
    EXPECT_TRUE(fs::is_empty(userHome));
    EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace
}  // namespace kit::test
