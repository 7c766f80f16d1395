// The page's side connections end to end inside one process: its probes, the downloads it hands
// to the real download queue, the "Save File As:" box, the cached stream and the movie player's
// presentation. Every load goes through the app's URL protocol and an in-process SOCKS proxy to a
// server on 127.0.0.1, in a temporary sandbox, with the manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "browser/ProtocolThroughSocksTestSupport.h"
#include "browser/SGPageContainer.h"
#include "browser/SGWebViewController.h"
#include "downloads/DownloadManager.h"
#include "downloads/DownloadTestSupport.h"
#include "kit/device/Application.h"
#include "kit/device/Device.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/GateTestSupport.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/URLConnection.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/OverlayStack.h"
#include "kit/ui/ProgressAlert.h"
#include "kit/ui/TextField.h"
#include "kit/web/WebView.h"
#include "settings/BrowserSettings.h"
#include "settings/SettingsFile.h"
#include "store/Store.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Player = SGWebViewController::PlayerContainer;

// A parent controller whose page-container calls do nothing and whose URL is empty, so the tests
// see the page's own effects without tabs or chrome reacting to them.
class Container : public kit::ViewController, public SGPageContainer {
  public:
    void updateChrome() override {}
    std::optional<kit::URL> URL() const override { return std::nullopt; }
    void addTabWithURL(const std::optional<kit::URL>&, const std::string&) override {}
    void removeViewController(const std::shared_ptr<kit::ViewController>&) override {}
};

// The using declarations lift these members into the public section so that tests can call single
// steps directly instead of reaching them through taps and web view loads.
class Page : public SGWebViewController {
  public:
    using SGWebViewController::displayFileSaveAsBox;
    using SGWebViewController::downloadFileWithURL;
    using SGWebViewController::playMovieAtURL;
    using SGWebViewController::playVideo;
    using SGWebViewController::queueDownload;
    using SGWebViewController::recoverFromLoadError;
    using SGWebViewController::startProbe;
    // Counts the data calls of `watched` before the page acts on them.
    void didReceiveData(kit::URLConnection& connection, const kit::Data& data) override {
        // The count goes up before the base class acts, so a chunk is counted even when handling
        // it makes the page drop that connection.
        if (watched && &connection == watched.get()) ++watchedData;
        SGWebViewController::didReceiveData(connection, data);
    }
    // Holding a shared pointer keeps the connection alive after the page lets go of it, so its
    // address cannot be reused by a later connection and counted by mistake.
    std::shared_ptr<kit::URLConnection> watched;
    int watchedData = 0;
};

using kit::test::Gate;

// A snapshot of one call to the movie player's presenter. The sizes are copied at that moment
// because the page's own values keep growing while the stream runs.
struct Presented {
    std::string url;
    bool cached;
    Player container;
    std::int64_t fileSize;
    std::int64_t totalSize;
};

// The fixture puts a real page in a stub container and swaps the movie player for a recorder.
// Server handlers block on gates while the test runs the main loop, so each test decides when
// bytes arrive. Download events are collected as text in downloads_, and presentations in
// presented_.
class SGWebViewControllerDownloadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Device::resetToDefaults();
        kit::Device::setUserInterfaceIdiom(kit::UserInterfaceIdiom::pad);
        // With a version below 8 the player and the buffering alert appear in the same call, so
        // most tests can check them without draining the loop first.
        kit::Device::setSystemVersion("7.1");
        kit::OverlayStack::clear();
        kit::Application::resetShared();
        kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
        kit::Value settings = kit::Value::dictionary();
        for (const auto& [key, value] : BrowserSettings::defaults()) settings.set(key, value);
        // The default settings are on disk before the page is constructed further down, so no test
        // depends on what an earlier one saved.
        SettingsFile::save(settings);
        fs::create_directories(kit::Sandbox::documentsDirectory());
        // The proxy's port is handed over before the protocol is registered, so no load can go
        // through the protocol without knowing where the proxy listens.
        test::ProtocolThroughSocks::useSocksPort(socks_.port());
        ASSERT_TRUE(test::ProtocolThroughSocks::registerProtocol());
        // The presenter is static and this lambda captures the fixture, so TearDown has to replace
        // it before the fixture is destroyed.
        SGWebViewController::setMoviePlayerPresenter(
            [this](const kit::URL& url, bool cached, const std::shared_ptr<MoviePlayerPage>& page,
                   Player container) {
                presented_.push_back(
                    {url.absoluteString(), cached, container, page->fileSize(), page->totalSize()});
            });
        // The "d" is the prefix of each recorded line, which is why the tests look for entries
        // such as "d finish paper.pdf".
        delegate_ = std::make_shared<test::RecordingDelegate>("d", downloads_);
        DownloadManager::sharedDownloadManager()->addDelegate(delegate_);
        page_ = std::make_shared<Page>();
        container_->addChildViewController(page_);
        // Called for its effect, not its result: the view has to exist before the tests use the
        // page's web view.
        page_->view();
        // Work posted while the page was being set up runs here, so it cannot show up in the
        // middle of a test.
        kit::test::drain();
    }
    void TearDown() override {
        // The gates open first because server handlers may still be blocked on them, and a handler
        // that never returns would hold up the server's shutdown.
        gate_.open();
        probeGate_.open();
        {
            std::lock_guard lock(streamGatesMutex_);
            // Set under the same lock that serve takes when it adds a gate. A stream request
            // arriving after this point sees the flag and opens its own gate, so no handler is
            // left waiting.
            released_ = true;
            for (auto& gate : streamGates_) gate->open();
        }
        // The flag is cleared and the connection cancelled so that a stream still running at the
        // end of a test stops before the sandbox goes away.
        if (page_) page_->setBFileDownload(false);
        if (page_ && page_->connection()) page_->connection()->cancel();
        auto manager = DownloadManager::sharedDownloadManager();
        // The download manager is shared by the whole process, so its queue has to empty here or a
        // transfer would leak into the next test. The delegate stays attached until then.
        kit::RunLoop::main()->runUntil([&] { return manager->arrDownloads().empty(); }, 20);
        manager->removeDelegate(delegate_);
        kit::OverlayStack::clear();
        kit::test::drain();
        SGWebViewController::setMoviePlayerPresenter({});
        test::ProtocolThroughSocks::unregisterProtocol();
        Store::deleteStore();
        kit::Application::resetShared();
        kit::Bundle::resetMainBundle();
        kit::Device::resetToDefaults();
    }

    std::string at(const std::string& path) const {
        // The host is the name given to the proxy, while the port is the one the loopback server
        // got at start, so addresses differ from run to run and have to be built here.
        return "http://site.test:" + std::to_string(server_.port()) + path;
    }
    // The optional is dereferenced unchecked, so the text must be a valid URL.
    static kit::URL url(const std::string& text) { return *kit::URL::URLWithString(text); }
    static std::string documents(const std::string& name) {
        return kit::Sandbox::documentsDirectory() + "/" + name;
    }
    void waitFor(const std::function<bool()>& predicate) {
        // A timeout is recorded as a failure but does not stop the test, so the lines after a wait
        // still run and must cope with the awaited state being absent.
        EXPECT_TRUE(kit::RunLoop::main()->runUntil(predicate, 20));
    }
    // Runs the main loop until the page's side connection has gone.
    void waitForProbe() {
        waitFor([&] { return !page_->connection(); });
    }
    std::string alertTitle() const {
        auto alert = kit::OverlayStack::top<kit::AlertView>();
        return alert ? alert->title() : "";
    }
    std::string sheetTitle() const {
        return page_->actionSheet() ? page_->actionSheet()->title() : "";
    }

    // What the server answers, by path; streams are written piece by piece through the gate.
    void serve(const kit::test::ReceivedRequest& request, kit::test::ServerConnection& out) {
        // This runs off the main thread: the waits below block until the test, which is driving
        // the main loop, opens or feeds a gate. Shared state touched here therefore needs the
        // lock.
        const std::string& path = request.target;
        const std::string pdf = test::bodyOfLength(3000);
        if (path == "/paper.pdf")
            return out.respond(200, {{"Content-Type", "application/pdf"}}, pdf);
        // The redirect leads to a one-byte video, so a probe of /r should end with the final
        // address selected and a total of 1.
        if (path == "/r") return out.respond(302, {{"Location", at("/clip.mp4")}}, "");
        if (path == "/clip.mp4") return out.respond(200, {{"Content-Type", "video/mp4"}}, "v");
        // Three addresses that look like movies but answer with HTML. They differ in the length
        // they declare: none for /x.mp4, zero for /empty.mp4 and 3,221,225,472 for /big.mp4, which
        // does not fit a signed 32-bit integer.
        if (path == "/x.mp4" || path == "/big.mp4" || path == "/empty.mp4") {
            const std::string length = path == "/big.mp4" ? "3221225472" : "";
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
            if (path == "/empty.mp4") head += "Content-Length: 0\r\n";
            if (!length.empty()) head += "Content-Length: " + length + "\r\n";
            // The head is written on its own, so the page can act on the response before any body
            // byte exists.
            out.write(head + "Connection: close\r\n\r\n");
            if (path == "/empty.mp4") return out.closeAfter();
            probeGate_.wait();
            out.write("<html>first chunk</html>");
            gate_.wait();  // until the test ends: the probe must go away by itself
            return out.closeAfter();
        }
        if (path == "/away")
            return out.respond(302, {{"Location", "itms-apps://site.test/app"}}, "");
        if (path == "/form") {
            // The answer echoes the request body behind "zip:", so the downloaded file itself
            // shows which body the server received.
            return out.respond(200,
                               {{"Content-Type", "application/octet-stream"},
                                {"Content-Disposition", "attachment; filename=\"report.zip\""}},
                               "zip:" + request.body);
        }
        if (path == "/stream.mp4" || path == "/open.mp4") {
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n";
            // Without this header /open.mp4 has an unknown length, and the page has to fall back
            // on its default total.
            if (path == "/stream.mp4") head += "Content-Length: 1000000\r\n";
            auto gate = std::make_shared<Gate>();
            {
                // Adding the gate and checking released_ happen under one lock, so TearDown either
                // finds this gate in the list or has already set the flag that opens it.
                std::lock_guard lock(streamGatesMutex_);
                streamGates_.push_back(gate);
                if (released_) gate->open();
            }
            out.write(head + "Connection: close\r\n\r\n");
            while (gate->wait()) {  // one piece per pass, until the test ends
                // A failed write means the client has gone, for example after a cancelled stream,
                // and ends the handler without waiting for TearDown.
                if (!out.write(test::bodyOfLength(40000))) break;
            }
            return out.closeAfter();
        }
        out.respond(404, {{"Content-Type", "text/plain"}}, "none");
    }

    kit::test::TemporarySandbox sandbox_;
    kit::test::ManualClockScope clock_;
    // The gates and the mutex are declared before the server. Members are destroyed in reverse
    // order, so the server goes first and its handlers never touch a destroyed gate.
    Gate gate_;  // holds the HTML answers' remainder until the test ends
    // One gate per stream request, in the order they came; the last is the running stream's.
    std::mutex streamGatesMutex_;
    std::vector<std::shared_ptr<Gate>> streamGates_;
    bool released_ = false;
    std::shared_ptr<Gate> streamGate() {
        std::lock_guard lock(streamGatesMutex_);
        // Before any stream request has arrived this returns a throwaway gate, and feeding that
        // lets nothing through. Tests therefore wait for the response before they ask for a piece.
        return streamGates_.empty() ? std::make_shared<Gate>() : streamGates_.back();
    }
    Gate probeGate_;  // holds the first chunk of the HTML answers
    kit::test::LoopbackHTTPServer server_{
        [this](const kit::test::ReceivedRequest& request, kit::test::ServerConnection& out) {
            serve(request, out);
        }};
    kit::test::LoopbackSocksServer socks_{{"site.test"}};
    std::shared_ptr<Container> container_ = std::make_shared<Container>();
    std::shared_ptr<Page> page_;
    Strings downloads_;
    std::shared_ptr<test::RecordingDelegate> delegate_;
    std::vector<Presented> presented_;
};

TEST_F(SGWebViewControllerDownloadsTest, ProbeAnswersDecideBetweenDownloadMenuAndNothing) {
    struct Case {
        std::string path;
        std::string sheet;                  // the media menu's title, empty for none
        std::string selected;               // the selected link afterwards, empty for unchanged
        std::string alert;                  // the alert shown, empty for none
        std::optional<std::int64_t> total;  // the expected length taken
    };
    const Case cases[] = {
        {"/r", "clip.mp4", at("/clip.mp4"), "", 1},
        {"/x.mp4", "", "", "", SGWebViewController::kDefaultTotalFileSize},
        {"/empty.mp4", "", "", "", SGWebViewController::kDefaultTotalFileSize},
        {"/big.mp4", "", "", "", 3221225472LL},
        {"/away", "", "", "", std::nullopt},
    };
    // Enough passes for each case, so no HTML answer is held back here. The rest of those bodies
    // stays behind gate_, so waitForProbe also shows that the page ends the probe without waiting
    // for the body's end.
    probeGate_.allow(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        kit::OverlayStack::clear();
        // A known starting link makes both outcomes visible: it stays for answers the page ignores
        // and is replaced when the media menu opens.
        page_->setSelectedLinkURL(url("http://before.test/"));
        page_->startProbe(url(at(c.path)), SGWebViewController::kProbeTimeout);
        waitForProbe();
        EXPECT_EQ(sheetTitle(), c.sheet);
        // Index -1 stands for no button, so the menu goes away without starting an action and the
        // next case begins without a sheet.
        if (page_->actionSheet()) page_->actionSheetDidDismiss(*page_->actionSheet(), -1);
        EXPECT_EQ(page_->selectedLinkURL()->absoluteString(),
                  c.selected.empty() ? "http://before.test/" : c.selected);
        EXPECT_EQ(alertTitle(), c.alert) << "an address no loader takes fails silently";
        // The redirect to another scheme brings no length, and the total may still be the previous
        // case's, so it is left unchecked there.
        if (c.total) {
            EXPECT_EQ(page_->totalFileSize(), c.total);
        }
        EXPECT_FALSE(page_->bFileDownload());
        EXPECT_FALSE(kit::Application::shared().isNetworkActivityIndicatorVisible());
    }
    EXPECT_TRUE(downloads_.empty());
}

TEST_F(SGWebViewControllerDownloadsTest, AProbedFileIsQueuedIntoDocumentsAndArrives) {
    page_->startProbe(url(at("/paper.pdf")), SGWebViewController::kProbeTimeout);
    // At least two entries are needed because the first and last lines are checked separately: one
    // for queueing and one for finishing.
    waitFor([&] { return downloads_.size() >= 2 && downloads_.back() == "d finish paper.pdf"; });
    EXPECT_EQ(downloads_.front(), "d queue paper.pdf");
    EXPECT_EQ(test::fileContents(documents("paper.pdf")), test::bodyOfLength(3000));
}

TEST_F(SGWebViewControllerDownloadsTest, AFormAnsweredWithAFileIsDownloadedByTheSamePost) {
    kit::URLRequest form(url(at("/form")));
    form.setHTTPMethod("POST");
    form.setHTTPBody(kit::Data(std::string("q=1&r=%C3%A9")));
    // The web view's form submission passes through here so that the page keeps the body. The next
    // steps replay it from httpBodyForSubmit, not from the request built above.
    EXPECT_TRUE(page_->shouldStartLoadWithRequest(*page_->webView(), form,
                                                  kit::WebViewNavigationType::FormSubmitted, true));
    ASSERT_TRUE(page_->httpBodyForSubmit());
    page_->startProbe(url(at("/form")), SGWebViewController::kRetryProbeTimeout,
                      page_->httpBodyForSubmit());
    waitFor([&] { return !downloads_.empty() && downloads_.back() == "d finish report.zip"; });
    EXPECT_EQ(test::fileContents(documents("report.zip")), "zip:q=1&r=%C3%A9");
    const auto requests = server_.requests();
    // One request is the probe and the other the download. Both must carry the same method and the
    // same undecoded body, since a GET or a re-encoded %C3%A9 would give a different file.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, "q=1&r=%C3%A9");
    }
}

TEST_F(SGWebViewControllerDownloadsTest, ARefusedConnectionShowsConnectionError) {
    int port = 0;
    {
        // A server is started just to obtain a port and is destroyed at the end of this block, so
        // nothing listens there when the probe connects.
        kit::test::LoopbackHTTPServer gone(
            [](const kit::test::ReceivedRequest&, kit::test::ServerConnection&) {});
        port = gone.port();
    }
    const auto closed = "http://site.test:" + std::to_string(port) + "/a.pdf";
    page_->startProbe(url(closed), SGWebViewController::kProbeTimeout);
    waitForProbe();
    EXPECT_EQ(alertTitle(), SGWebViewController::kConnectionErrorTitle);
    EXPECT_TRUE(downloads_.empty());
}

TEST_F(SGWebViewControllerDownloadsTest, TheSaveAsBoxProposesANameAndQueuesOnlySafeNames) {
    struct Proposal {
        std::string path;
        std::string proposed;
    };
    // The link's own name wins when it has a usable extension, as in file.tar.gz. A link without
    // one, or with the five-character webm5, falls back to the selected filename menu.bin.
    for (const auto& p :
         {Proposal{"/file.tar.gz", "file.tar.gz"}, Proposal{"/download", "menu.bin"},
          Proposal{"/video.webm5", "menu.bin"}}) {
        page_->setSelectedLinkURL(url(at(p.path)));
        page_->setSelectedFilename("menu.bin");
        page_->setBBtnFileSaveAs(true);
        page_->displayFileSaveAsBox();
        ASSERT_TRUE(page_->passwordAlert());
        EXPECT_EQ(page_->passwordAlert()->title(), "Save File As:");
        EXPECT_EQ(page_->passwordAlert()->alertViewStyle(), kit::AlertViewStyle::plainTextInput);
        auto field = page_->filenameField();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), p.proposed) << p.path;
        EXPECT_EQ(field->keyboardType(), kit::KeyboardType::webSearch);
        EXPECT_EQ(field->autocorrectionType(), kit::TextAutocorrection::no);
        EXPECT_EQ(field->clearButtonMode(), kit::TextFieldViewMode::always);
        EXPECT_FALSE(field->isSecureTextEntry());
        page_->passwordAlert()->tapButtonAtIndex(0);  // Cancel
        // The flag is cleared when the box has finished going away, which depends on the clock, so
        // time has to move before the check.
        clock_.advance(1);                            // the box's dismissal
        EXPECT_FALSE(page_->bBtnFileSaveAs());
    }
    // OK with an empty name, and names that leave Documents, queue nothing.
    const std::string library = kit::Sandbox::libraryDirectory();
    fs::create_directories(library + "/Caches");
    // A file with known content sits where the first traversal name points. If that name were
    // accepted, the download would replace "mine".
    std::ofstream(library + "/Caches/torrc") << "mine";
    // The names cover nothing typed, a climb out of Documents, a subfolder path and the parent
    // folder itself. Each is confirmed with OK, so it is the name that has to stop the download.
    for (const std::string typed : {"", "../Library/Caches/torrc", "a/b.pdf", ".."}) {
        page_->setSelectedLinkURL(url(at("/paper.pdf")));
        page_->setBBtnFileSaveAs(true);
        page_->displayFileSaveAsBox();
        page_->filenameField()->setText(typed);
        page_->passwordAlert()->tapButtonAtIndex(1);
        clock_.advance(1);
        EXPECT_FALSE(page_->bBtnFileSaveAs()) << typed;
    }
    // A download queued by mistake would have the chance to report itself here, so the empty list
    // below means more than that nothing has been reported yet.
    kit::test::drain();
    EXPECT_TRUE(downloads_.empty());
    EXPECT_EQ(test::fileContents(library + "/Caches/torrc"), "mine");
    // A plain name is queued under the typed name and arrives.
    page_->setSelectedLinkURL(url(at("/paper.pdf")));
    page_->setBBtnFileSaveAs(true);
    page_->displayFileSaveAsBox();
    EXPECT_EQ(page_->filenameField()->text(), "paper.pdf");
    // The typed name differs from the proposed paper.pdf, so the finish line and the file on disk
    // prove that the typed one is used.
    page_->filenameField()->setText("mine.pdf");
    page_->passwordAlert()->tapButtonAtIndex(1);
    clock_.advance(1);
    waitFor([&] { return !downloads_.empty() && downloads_.back() == "d finish mine.pdf"; });
    EXPECT_EQ(test::fileContents(documents("mine.pdf")), test::bodyOfLength(3000));
}

TEST_F(SGWebViewControllerDownloadsTest, OnlyWebAddressesAreQueuedAndOnlyWebOrDocumentsArePlayed) {
    const std::string inside = kit::URL::fileURLWithPath(documents("clip.mp4")).absoluteString();
    const std::string outside =
        kit::URL::fileURLWithPath(kit::Sandbox::libraryDirectory() + "/clip.mp4").absoluteString();
    // This address begins with the Documents path but resolves to Library/clip.mp4, so comparing
    // the start of the text alone would let it through.
    const std::string sneaking =
        kit::URL::fileURLWithPath(documents("../Library/clip.mp4")).absoluteString();
    struct Case {
        std::string address;
        bool queued;
        bool played;
    };
    // A file inside Documents may be played but not queued, which is why the two expectations are
    // kept apart. The other file addresses and the remaining schemes are refused for both.
    const Case cases[] = {{at("/a.pdf"), true, true},
                          {"https://site.test:1/a.pdf", true, true},
                          {inside, false, true},
                          {outside, false, false},
                          {sneaking, false, false},
                          {"rtsp://site.test/a", false, false},
                          {"mms://site.test/a", false, false},
                          {"rtmp://site.test/a", false, false},
                          {"data:video/mp4;base64,AAAA", false, false}};
    auto manager = DownloadManager::sharedDownloadManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        kit::OverlayStack::clear();
        // Presentations pile up over the cases, so each one is judged by the difference: one more
        // when played, none when refused.
        const std::size_t before = presented_.size();
        page_->playMovieAtURL(url(c.address), false);
        EXPECT_EQ(presented_.size(), before + (c.played ? 1 : 0));
        EXPECT_EQ(alertTitle(), c.played ? "" : "Playback Error");
        if (!c.played) {
            EXPECT_EQ(kit::OverlayStack::top<kit::AlertView>()->message(),
                      "Could not play the specified URL: " + c.address);
        }
        const std::size_t queued = manager->arrDownloads().size();
        page_->queueDownload(documents("q.pdf"), "q.pdf", url(c.address));
        EXPECT_EQ(manager->arrDownloads().size(), queued + (c.queued ? 1 : 0));
        // Stopping the queue's entries right away keeps accepted downloads from running on into
        // the next case's count.
        for (const auto& download : manager->arrDownloads()) manager->stopDownload(download);
    }
}

TEST_F(SGWebViewControllerDownloadsTest, ThePresenterFollowsTheIdiomAndIsDeferredFromVersion8) {
    struct Case {
        kit::UserInterfaceIdiom idiom;
        const char* version;
        Player container;
        bool deferred;
    };
    const Case cases[] = {{kit::UserInterfaceIdiom::pad, "8.4", Player::tabs, true},
                          {kit::UserInterfaceIdiom::pad, "7.1", Player::tabs, false},
                          {kit::UserInterfaceIdiom::phone, "8.4", Player::pager, true},
                          {kit::UserInterfaceIdiom::phone, "7.1", Player::pager, false}};
    for (const auto& c : cases) {
        presented_.clear();
        kit::Device::setUserInterfaceIdiom(c.idiom);
        kit::Device::setSystemVersion(c.version);
        page_->playMovieAtURL(url(at("/clip.mp4")), false);
        // The count is taken before the loop runs and again after the drain. On 8.4 it goes from 0
        // to 1, on 7.1 it is 1 at once and must stay 1.
        EXPECT_EQ(presented_.size(), c.deferred ? 0u : 1u) << c.version;
        kit::test::drain();
        ASSERT_EQ(presented_.size(), 1u);
        EXPECT_EQ(presented_[0].url, at("/clip.mp4"));
        EXPECT_FALSE(presented_[0].cached);
        EXPECT_EQ(presented_[0].container, c.container);
    }
}

TEST_F(SGWebViewControllerDownloadsTest, FreeNamesCountUpAndKeepTheTrailingDot) {
    const std::string dir = kit::Sandbox::documentsDirectory();
    // With clip.mp4 and clip-1.mp4 taken, the next free name is clip-2.mp4. The name "stream" has
    // no extension, yet the dot is still added after the number, giving "stream-1.".
    for (const char* name : {"clip.mp4", "clip-1.mp4", "stream"}) std::ofstream(dir + "/" + name);
    EXPECT_EQ(SGWebViewController::freeDocumentName(dir, "clip.mp4"), "clip-2.mp4");
    EXPECT_EQ(SGWebViewController::freeDocumentName(dir, "stream"), "stream-1.");
    EXPECT_EQ(SGWebViewController::freeDocumentName(dir, "new.mp4"), "new.mp4");
}

TEST_F(SGWebViewControllerDownloadsTest, AFileThatCannotBeMadeLogsAndSendsNothing) {
    // Documents is replaced by a plain file, so no path below it can be opened for writing,
    // whatever permissions the tests run with.
    fs::remove_all(kit::Sandbox::documentsDirectory());
    std::ofstream(kit::Sandbox::documentsDirectory()) << "not a folder";
    kit::test::LogCapture log;
    page_->setSelectedLinkURL(url(at("/stream.mp4")));
    page_->setSelectedFilename("clip.mp4");
    page_->playVideo(true);
    EXPECT_TRUE(log.contains("Open of " + documents("clip.mp4") + " for writing failed"));
    EXPECT_FALSE(page_->bFileDownload());
    EXPECT_FALSE(page_->connection());
    EXPECT_FALSE(page_->downloadProgressAlert());
    // No request reaches the server, so the file has to be opened before the connection starts; a
    // reversed order would leave a transfer with nowhere to write.
    EXPECT_TRUE(server_.requests().empty());
}

// The stream of a 1,000,000-byte body in pieces of 40,000 bytes.
class CachedStreamTest : public SGWebViewControllerDownloadsTest {
  protected:
    void startStream(const std::string& path = "/stream.mp4") {
        page_->setSelectedLinkURL(url(at(path)));
        page_->setSelectedFilename("clip.mp4");
        page_->playVideo(true);
    }
    // Lets one more piece through and waits until the page has written it.
    void piece() {
        // The target is worked out before the gate is fed, since the size may change as soon as
        // the piece is let through. Waiting for the exact sum also copes with one piece arriving
        // in several data calls.
        const std::int64_t expected = page_->fileSize() + 40000;
        streamGate()->allow();
        waitFor([&] { return page_->fileSize() == expected; });
    }
    std::shared_ptr<kit::ProgressAlert> shownAlert() const {
        return kit::OverlayStack::top<kit::ProgressAlert>();
    }
};

TEST_F(CachedStreamTest, ThePlayerComesOnTheFirstPiecePastATenth) {
    startStream();
    EXPECT_TRUE(page_->bFileDownload());
    EXPECT_FALSE(page_->isDownloadReady());
    EXPECT_TRUE(kit::Application::shared().isIdleTimerDisabled());
    // The total is known once the response has arrived, which also means the server has created
    // this stream's gate, so piece() can feed it.
    waitFor([&] { return page_->totalFileSize().has_value(); });
    auto alert = shownAlert();
    ASSERT_TRUE(alert) << "shown at once before version 8";
    EXPECT_EQ(alert->title(), "Buffering clip.mp4...");
    EXPECT_EQ(alert->message(), SGWebViewController::kBufferingMessage);
    EXPECT_EQ(alert->mode(), kit::ProgressAlertMode::progress);
    EXPECT_EQ(page_->totalSize(), 1000000);
    piece();
    piece();
    // Progress runs towards the tenth needed for playing, not the whole file: 80,000 of 100,000
    // bytes is 0.8. The third piece makes 120,000 and brings the player.
    EXPECT_NEAR(alert->progress(), 0.8, 1e-6);
    EXPECT_TRUE(presented_.empty());
    piece();
    ASSERT_EQ(presented_.size(), 1u);
    EXPECT_EQ(presented_[0].url, kit::URL::fileURLWithPath(documents("clip.mp4")).absoluteString());
    EXPECT_TRUE(presented_[0].cached);
    EXPECT_GT(presented_[0].fileSize, 100000);
    EXPECT_EQ(presented_[0].totalSize, 1000000);
    EXPECT_TRUE(page_->isDownloadReady());
    EXPECT_FALSE(alert->isVisible());
    // The transfer goes on behind the player, so a fourth piece brings the file to 160,000 bytes.
    piece();
    EXPECT_EQ(test::fileContents(documents("clip.mp4")).size(), 160000u);
    // The player closes as it does: flags cleared, transfer stopped, its file removed.
    MoviePlayerPage& player = *page_;
    player.setBFileDownload(false);
    player.setIsDownloadReady(false);
    player.setActionSheetIsShowing(false);
    player.cancelConnection();
    fs::remove(documents("clip.mp4"));
    EXPECT_FALSE(page_->connection());
    // The gate offers many more pieces than before. If the cancelled connection were still
    // writing, the size would grow or the file would come back.
    streamGate()->allow(100);
    kit::test::drain();
    EXPECT_FALSE(fs::exists(documents("clip.mp4")));
    EXPECT_EQ(page_->fileSize(), 160000) << "nothing is written after the player closed";
}

TEST_F(CachedStreamTest, WithoutALengthAShortBodyNeverPlaysAndCancelStartsAfresh) {
    startStream("/open.mp4");
    waitFor([&] { return page_->totalFileSize().has_value(); });
    EXPECT_EQ(page_->totalSize(), SGWebViewController::kDefaultTotalFileSize);
    // One more piece would make 1,080,000 bytes and cross the limit, so this is the longest run of
    // whole pieces that must not start the player.
    for (int i = 0; i < 26; ++i) piece();  // 1,040,000 bytes: not past 1,048,576
    EXPECT_TRUE(presented_.empty());
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    // Cancel removes the partial file, which frees its name; the later stream therefore gets
    // clip.mp4 again and not clip-1.mp4.
    EXPECT_TRUE(alert->tapButtonAtIndex(alert->cancelButtonIndex()));
    EXPECT_FALSE(fs::exists(documents("clip.mp4")));
    EXPECT_FALSE(page_->bFileDownload());
    EXPECT_FALSE(page_->isDownloadReady());
    EXPECT_FALSE(page_->connection());
    // A later stream starts from the beginning under the same name.
    startStream();
    waitFor([&] { return page_->totalFileSize().has_value(); });
    piece();
    EXPECT_EQ(page_->filePath(), documents("clip.mp4"));
    EXPECT_EQ(test::fileContents(documents("clip.mp4")), test::bodyOfLength(40000));
}

TEST_F(CachedStreamTest, ALeftoverAlertsCancelLeavesTheNewStreamRunning) {
    startStream();
    waitFor([&] { return page_->totalFileSize().has_value(); });
    // Kept from the page before the second stream starts, because the page's own alert will then
    // belong to that stream.
    auto first = page_->downloadProgressAlert();
    page_->setBFileDownload(false);  // the first stream ends; its alert is still up
    EXPECT_TRUE(first->isVisible());
    startStream();
    EXPECT_FALSE(first->isVisible()) << "a new stream takes a leftover alert away";
    const std::string second = page_->filePath();
    // The first stream's file is still on disk, so the second one has to take the next free name.
    // The two paths let the test tell whose file a cancel removes.
    EXPECT_EQ(second, documents("clip-1.mp4"));
    // The old alert is brought back by hand to play a late tap on its Cancel. It may delete the
    // first stream's clip.mp4 but must leave the second transfer and its file alone.
    first->show();
    EXPECT_TRUE(first->tapButtonAtIndex(first->cancelButtonIndex()));
    EXPECT_FALSE(fs::exists(documents("clip.mp4")));
    EXPECT_TRUE(page_->bFileDownload());
    ASSERT_TRUE(page_->connection());
    waitFor([&] { return page_->totalFileSize().has_value(); });
    piece();
    EXPECT_EQ(test::fileContents(second), test::bodyOfLength(40000));
}

TEST_F(CachedStreamTest, ASlowProbeDoesNotTouchTheStream) {
    page_->startProbe(url(at("/x.mp4")), SGWebViewController::kProbeTimeout);
    // Taken now because page_->connection() will refer to the stream once that starts, and the
    // probe could no longer be found through the page.
    page_->watched = page_->connection();
    // The probe's request has to reach the server first, so that it is truly waiting at its gate
    // while the stream begins.
    waitFor([&] { return server_.requests().size() == 1; });
    startStream();
    waitFor([&] { return page_->totalFileSize() == 1000000; });
    // Two pieces make 80,000 bytes, just short of the 100,000 that start the player. If the
    // probe's chunk were added to the stream, the size and the file would show it.
    piece();
    piece();
    // The probe's answer and its first chunk of HTML end the probe alone.
    probeGate_.allow();
    waitFor([&] { return page_->watchedData > 0; });
    EXPECT_TRUE(page_->bFileDownload());
    EXPECT_FALSE(page_->isDownloadReady());
    EXPECT_EQ(page_->fileSize(), 80000);
    EXPECT_EQ(page_->totalSize(), 1000000);
    ASSERT_TRUE(page_->connection());
    piece();
    // Each piece repeats the same 40,000 bytes from the start, so the file must be three copies in
    // a row. HTML from the probe mixed in would break the comparison.
    EXPECT_EQ(test::fileContents(documents("clip.mp4")),
              test::bodyOfLength(40000) + test::bodyOfLength(40000) + test::bodyOfLength(40000));
    EXPECT_EQ(presented_.size(), 1u);
}

TEST_F(CachedStreamTest, AFrameFailureWhileBufferingEndsTheStream) {
    startStream();
    waitFor([&] { return page_->totalFileSize().has_value(); });
    // One piece stays below the tenth, so the buffering alert is still up and the player has not
    // been presented when the failure arrives.
    piece();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    // In this domain -1001 is the time-out code. It is passed straight to the recovery step, so no
    // real load has to fail.
    page_->recoverFromLoadError(*page_->webView(), kit::Error("NSURLErrorDomain", -1001), false);
    EXPECT_FALSE(page_->bFileDownload());
    EXPECT_FALSE(page_->isDownloadReady());
    EXPECT_FALSE(page_->connection());
    EXPECT_FALSE(alert->isVisible());
    streamGate()->allow(100);
    kit::test::drain();
    // The stream ends but its partial file stays, unlike after Cancel. Its size is still the
    // single piece's 40,000 bytes although many more were let through.
    EXPECT_EQ(test::fileContents(documents("clip.mp4")).size(), 40000u);
    EXPECT_TRUE(presented_.empty());
}

}  // namespace
}  // namespace tavrin
