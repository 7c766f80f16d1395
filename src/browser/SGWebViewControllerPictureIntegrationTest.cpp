// Saving a page's picture: fetched off the main thread through the URL protocol and a real SOCKS
// proxy from a real server on 127.0.0.1, decoded, and written to the album as a PNG file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "browser/ProtocolThroughSocksTestSupport.h"
#include "browser/SGWebViewController.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageTestSupport.h"
#include "kit/ui/KeyWindowTestSupport.h"
#include "kit/ui/SavedPhotosAlbum.h"
#include "kit/ui/TestDriver.h"
#include "kit/web/ScriptedWebEngine.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The site's bodies are kept as strings because the server's `respond` is given its body as text;
// the bytes are copied one for one, zeros included.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The pictures of the site, and a request the test holds until it lets it go.
class PictureSite {
  public:
    PictureSite()
        : png_(text(kit::Image::filled(6, 4, kit::Color::blueColor())->pngData())),
          jpeg_(text(kit::test::jpegData(8, 8, 0x00ff00ff))),
          gif_(text(kit::test::redPixelGIF())),
          server_([this](const kit::test::ReceivedRequest& request, kit::test::ServerConnection& out) {
              answer(request, out);
          }) {}
    // A handler may still be blocked on the gate in `answer` when a test fails early. Opening the
    // gate before the members are destroyed lets that handler return.
    ~PictureSite() { release(); }

    std::string address(const std::string& path) const {
        return "http://pics.test:" + std::to_string(server_.port()) + path;
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const auto& request : server_.requests()) seen.push_back(request.target);
        return seen;
    }
    // True once the held request has arrived (the server is waiting to answer it).
    bool held() const { return held_.arrived() > 0; }
    void release() { held_.open(); }

  private:
    // Two paths stand for failures of different kinds: "/page.html" is a 200 whose body is no
    // image, and an unlisted path such as "/gone.png" is a 404.
    void answer(const kit::test::ReceivedRequest& request, kit::test::ServerConnection& out) {
        const std::string& path = request.target;
        // This blocks the request's handler until `release()`. The request then falls through to
        // the next line and gets the same PNG as "/a.png".
        if (path == "/held.png") held_.wait();
        if (path == "/a.png" || path == "/held.png") return out.respond(200, {{"Content-Type", "image/png"}}, png_);
        if (path == "/b.jpg") return out.respond(200, {{"Content-Type", "image/jpeg"}}, jpeg_);
        if (path == "/c.gif") return out.respond(200, {{"Content-Type", "image/gif"}}, gif_);
        if (path == "/page.html") {
            return out.respond(200, {{"Content-Type", "text/html"}}, "<html>a page</html>");
        }
        out.respond(404, {{"Content-Type", "text/html"}}, "<html>Not Found</html>");
    }

    // The declaration order matters: the handler reads the bodies and the gate, so they are built
    // before `server_` and outlive it.
    std::string png_, jpeg_, gif_;
    kit::test::Gate held_;
    kit::test::LoopbackHTTPServer server_;
};

class PicturePage : public SGWebViewController {
  public:
    using SGWebViewController::contextMenuFor;
};

class SGWebViewControllerPictureTest : public kit::test::KeyWindowTest {
  protected:
    // One proxy serves the whole suite. The process id in the file name keeps test processes that
    // run side by side from overwriting each other's hosts file.
    static void SetUpTestSuite() {
        hosts_ = new std::string(std::filesystem::temp_directory_path() /
                                 ("tavrin-pictures-hosts-" + std::to_string(::getpid())));
        // The unnamed stream closes at the end of this statement, so the file is complete on disk
        // before the proxy is given its path.
        std::ofstream(*hosts_) << "127.0.0.1 localhost pics.test\n";
        socks_ = new kit::test::Microsocks(*hosts_);
        test::ProtocolThroughSocks::registerProtocol();
    }
    static void TearDownTestSuite() {
        // The protocol is unregistered while the proxy still exists, and the hosts file is removed
        // before the string holding its path is deleted.
        test::ProtocolThroughSocks::unregisterProtocol();
        delete socks_;
        std::filesystem::remove(*hosts_);
        delete hosts_;
    }
    void SetUp() override {
        ASSERT_TRUE(socks_->isRunning()) << socks_->failure();
        test::ProtocolThroughSocks::useSocksPort(socks_->port());
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        // The bundle path and the settings are in place before the page is created, so the page
        // starts from the default settings whatever an earlier test saved.
        SettingsFile::save(BrowserSettings::defaultSettings());
        KeyWindowTest::SetUp();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::phone);
        page_ = std::make_shared<PicturePage>();
        root->addChildViewController(page_);
        root->view()->addSubview(page_->view());
        page_->webView()->loadHTMLString("<html></html>", kit::URL::URLWithString("http://pics.test/"));
        kit::test::drain();
    }
    void TearDown() override {
        // The gate is opened first, so that a saving thread still waiting for "/held.png" can end
        // while the rest is taken down.
        site_.release();
        KeyWindowTest::TearDown();
        page_->removeFromParentViewController();
        kit::test::drain();
        kit::Bundle::resetMainBundle();
    }
    // The directory's own order is unspecified, hence the sort. With the error code, a directory
    // that does not exist yet gives an empty list instead of an exception.
    static std::vector<std::string> album() {
        std::vector<std::string> names;
        std::error_code code;
        for (const auto& entry :
             std::filesystem::directory_iterator(kit::SavedPhotosAlbum::directory(), code)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Waits for the saving thread to end (it never waits for the main thread), then runs its
    // answer to the page.
    static bool finish(const std::shared_ptr<kit::Thread>& thread) {
        thread->join();
        return kit::test::drain();
    }

    kit::test::TemporarySandbox sandbox_;
    PictureSite site_;
    std::shared_ptr<PicturePage> page_;
    static inline std::string* hosts_ = nullptr;
    static inline kit::test::Microsocks* socks_ = nullptr;
};

TEST_F(SGWebViewControllerPictureTest, ALinkedImagesSavePictureFetchesTheImageNotTheLink) {
    page_->contextMenuFor(
        {1, 1}, {1, 1}, {{"A", site_.address("/page.html")}, {"IMG", site_.address("/a.png")}});
    ASSERT_TRUE(kit::test::tapSheetButton("Save Picture"));
    // The menu starts the save itself and hands back no thread to join, so this test advances the
    // clock and then polls the album.
    clock.advance(1);
    ASSERT_TRUE(kit::RunLoop::main()->runUntil([] { return album().size() == 1; }, 30));
    // The link's "/page.html" would show up here if it had been requested, even if nothing of it
    // had been saved.
    EXPECT_EQ(site_.targets(), std::vector<std::string>{"/a.png"});
    auto saved = kit::Image::fromFile(kit::SavedPhotosAlbum::directory() + "/" + album()[0]);
    ASSERT_TRUE(saved);
    // A width of 6 and a blue corner identify the site's 6 by 4 PNG.
    EXPECT_EQ(saved->pixelWidth(), 6);
    EXPECT_EQ(saved->pixel(0, 0), kit::Color::blueColor());
}

TEST_F(SGWebViewControllerPictureTest, EachFormatLandsInTheAlbumAsPNGAndOtherBodiesAreAFailure) {
    struct Case {
        const char* path;
        bool saved;
    };
    const Case cases[] = {
        {"/a.png", true}, {"/b.jpg", true}, {"/c.gif", true}, {"/page.html", false}, {"/gone.png", false},
    };
    std::size_t files = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto thread = page_->saveImageURL(*kit::URL::URLWithString(site_.address(c.path)));
        ASSERT_TRUE(thread);
        ASSERT_TRUE(finish(thread));
        // A saved case adds one and a refused case nothing, so the album must hold 1, 2, 3, 3 and
        // 3 files after the five cases.
        files += c.saved;
        EXPECT_EQ(album().size(), files);
        for (const auto& name : album()) {
            EXPECT_TRUE(kit::Image::fromFile(kit::SavedPhotosAlbum::directory() + "/" + name));
        }
        if (c.saved) {
            EXPECT_FALSE(page_->saveImageAlert());
            EXPECT_FALSE(kit::test::topAlert());
            continue;
        }
        auto alert = kit::test::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Cannot Submit");
        EXPECT_EQ(alert->message(), "Error Retrieving Data");
        // The alert is dismissed before the next case, whose `topAlert()` would otherwise find
        // this one.
        ASSERT_TRUE(kit::test::tapAlertButton("OK"));
        kit::test::drain();
    }
}

TEST_F(SGWebViewControllerPictureTest, OnlyWebAddressesAreFetchedAndTheFetchRunsOffTheMainThread) {
    // The local file is a real, readable picture, so its refusal below must come from the scheme
    // and not from a missing file.
    const std::string local = sandbox_.path() + "/secret.png";
    ASSERT_TRUE(kit::Image::filled(2, 2, kit::Color::redColor())->writePNG(local));
    for (const char* address : {"file://", "data:image/png;base64,AAAA"}) {
        const std::string text = std::string(address) + (address[0] == 'f' ? local : "");
        // A null thread is the refusal: no fetch was started, so there is nothing to join.
        EXPECT_FALSE(page_->saveImageURL(*kit::URL::URLWithString(text))) << text;
    }
    kit::test::drain();
    EXPECT_TRUE(album().empty());

    // The server holds its answer: the page's call has returned while the fetch still waits.
    auto thread = page_->saveImageURL(*kit::URL::URLWithString(site_.address("/held.png")));
    ASSERT_TRUE(thread);
    // Only once the server holds the request is the fetch known to be under way; checked earlier,
    // an unfinished thread would prove little.
    ASSERT_TRUE(kit::RunLoop::main()->runUntil([&] { return site_.held(); }, 30));
    EXPECT_FALSE(thread->isFinished());
    EXPECT_TRUE(album().empty());
    // The gate has to open before `finish` joins the thread, since the thread is waiting for the
    // answer behind that gate.
    site_.release();
    ASSERT_TRUE(finish(thread));
    EXPECT_EQ(album().size(), 1u);
    EXPECT_EQ(site_.targets(), std::vector<std::string>{"/held.png"});
}

}  // namespace
}  // namespace tavrin
