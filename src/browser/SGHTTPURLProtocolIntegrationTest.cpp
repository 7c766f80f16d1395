#include "browser/SGHTTPURLProtocol.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "browser/BrowserNotifications.h"
#include "browser/ProtocolThroughSocksTestSupport.h"
#include "browser/SGHTTPAuthenticationChallenge.h"
#include "settings/UserAgentTable.h"
#include "kit/device/Device.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPCookieStorage.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/net/MicrosocksTestSupport.h"
#include "kit/net/URLAuthenticationChallenge.h"
#include "kit/net/URLCache.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLCredentialStorage.h"
#include "kit/net/URLLoadingSystem.h"
#include "kit/net/URLProtocolClientTestSupport.h"
#include "kit/security/TestCertificates.h"
#include "media/MediaRelay.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin {
namespace {

using kit::test::LoopbackHTTPServer;
using kit::test::ReceivedRequest;
using kit::test::ServerConnection;
using Fields = std::vector<std::pair<std::string, std::string>>;

// What a URL connection told its delegate (main thread).
class Recorder : public kit::URLConnectionDelegate {
  public:
    using Answer = std::function<void(const std::shared_ptr<kit::URLAuthenticationChallenge>&)>;

    std::optional<kit::URLRequest> willSendRequest(
        kit::URLConnection&, const kit::URLRequest& request,
        const std::shared_ptr<const kit::URLResponse>& redirect) override {
        if (redirect) redirects.push_back(request);
        return request;
    }
    void didReceiveResponse(kit::URLConnection&,
                            const std::shared_ptr<const kit::URLResponse>& r) override {
        response = r;
    }
    void didReceiveData(kit::URLConnection&, const kit::Data& data) override {
        body += data.toString();
    }
    void didFinishLoading(kit::URLConnection&) override { finished = true; }
    void didFailWithError(kit::URLConnection&, const kit::Error& e) override { error = e; }
    void didReceiveAuthenticationChallenge(
        kit::URLConnection&, const std::shared_ptr<kit::URLAuthenticationChallenge>& c) override {
        challenges.push_back(c);
        if (answer) {
            answer(c);
        } else {
            c->sender()->cancelAuthenticationChallenge(c);
        }
    }
    void didCancelAuthenticationChallenge(
        kit::URLConnection&, const std::shared_ptr<kit::URLAuthenticationChallenge>&) override {
        ++cancelledChallenges;
    }

    bool done() const { return finished || error.has_value(); }
    std::shared_ptr<const kit::HTTPURLResponse> http() const {
        return std::dynamic_pointer_cast<const kit::HTTPURLResponse>(response);
    }
    int status() const { return http() ? http()->statusCode() : 0; }

    Answer answer;
    std::vector<kit::URLRequest> redirects;
    std::vector<std::shared_ptr<kit::URLAuthenticationChallenge>> challenges;
    std::shared_ptr<const kit::URLResponse> response;
    std::string body;
    bool finished = false;
    std::optional<kit::Error> error;
    int cancelledChallenges = 0;
};

std::string base64(const std::string& text) {
    return kit::Data(text).base64();
}

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return kit::Data(digest, length).hex();
}

// The parameters of a Digest authorization value.
std::map<std::string, std::string> digestParameters(const std::string& value) {
    std::map<std::string, std::string> out;
    std::size_t i = value.find(' ');
    while (i != std::string::npos && i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == ',')) ++i;
        std::size_t eq = value.find('=', i);
        if (eq == std::string::npos) break;
        std::string name = value.substr(i, eq - i);
        std::string parameter;
        i = eq + 1;
        if (i < value.size() && value[i] == '"') {
            std::size_t end = value.find('"', i + 1);
            parameter = value.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            std::size_t end = value.find(',', i);
            parameter = value.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end;
        }
        out[name] = parameter;
    }
    return out;
}

enum class Coding { gzip, zlib, raw };

std::string compress(const std::string& input, Coding coding, std::size_t repeat = 1,
                     int level = Z_BEST_COMPRESSION) {
    z_stream stream{};
    int bits = coding == Coding::gzip ? 15 + 16 : coding == Coding::zlib ? 15 : -15;
    deflateInit2(&stream, level, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<unsigned char> chunk(1 << 16);
    for (std::size_t n = 0; n < repeat; ++n) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        int flush = n + 1 == repeat ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            status = deflate(&stream, flush);
            out.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return out;
}

class SGHTTPURLProtocolTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        hostsFile_ = new std::string(std::filesystem::temp_directory_path() /
                                     ("tavrin-h9-hosts-" + std::to_string(::getpid())));
        std::ofstream(*hostsFile_) << "127.0.0.1 localhost site.test other.test hidden.onion "
                                      "www.myonion\n";
        socks_ = new kit::test::Microsocks(*hostsFile_);
        // A CA of this run stands in for the system's roots.
        certificates_ = new kit::test::TestCertificates();
        caFile_ = new std::string(*hostsFile_ + "-ca.pem");
        std::ofstream(*caFile_) << certificates_->ca().certificatePEM;
        ::setenv("SSL_CERT_FILE", caFile_->c_str(), 1);
        ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
        test::ProtocolThroughSocks::registerProtocol();
    }
    static void TearDownTestSuite() {
        test::ProtocolThroughSocks::unregisterProtocol();
        delete socks_;
        std::filesystem::remove(*hostsFile_);
        std::filesystem::remove(*caFile_);
        delete hostsFile_;
        delete caFile_;
        delete certificates_;
    }

    void SetUp() override {
        ASSERT_TRUE(socks_->isRunning()) << socks_->failure();
        test::ProtocolThroughSocks::useSocksPort(socks_->port());
        kit::HTTPCookieStorage::shared().deleteAllCookies();
        kit::HTTPCookieStorage::shared().setCookieAcceptPolicy(kit::HTTPCookieAcceptPolicy::Always);
        kit::URLCache::shared()->removeAllCachedResponses();
        kit::URLCredentialStorage::shared().removeAll();
        defaults()->setBool(true, kValidateSSLCertKey);
        defaults()->setBool(false, kIgnoreAuthErrorKey);
        defaults()->setBool(true, kShouldStreamM3U8Key);
        settings({});
        ::setenv("LANGUAGE", "en", 1);
    }
    void TearDown() override {
        SGHTTPURLProtocol::setSettingsProvider({});
        kit::Device::setUserInterfaceIdiom(idiom_);
    }

    static std::shared_ptr<kit::UserDefaults> defaults() { return kit::UserDefaults::standard(); }

    // Saves the settings dictionary: the defaults with `changes`.
    static void settings(const std::map<std::string, kit::Value>& changes) {
        kit::Value dictionary = kit::Value::dictionary({{"homepage", "tavrinbrowser:home"},
                                                        {"cookies", 1},
                                                        {"uaspoof", 0},
                                                        {"pipelining", 1},
                                                        {"dnt", 0},
                                                        {"javascript", 1}});
        for (const auto& [key, value] : changes) dictionary.set(key, value);
        SettingsFile::save(dictionary);
    }

    static std::string url(const LoopbackHTTPServer& server, const std::string& path,
                           const std::string& host = "site.test",
                           const std::string& scheme = "http") {
        return scheme + "://" + host + ":" + std::to_string(server.port()) + path;
    }

    static kit::URLRequest request(const std::string& text) {
        auto parsed = kit::URL::URLWithString(text);
        EXPECT_TRUE(parsed) << text;
        return kit::URLRequest(*parsed);
    }

    std::shared_ptr<Recorder> load(kit::URLRequest request, Recorder::Answer answer = {}) {
        auto recorder = std::make_shared<Recorder>();
        recorder->answer = std::move(answer);
        kit::URLConnection::connectionWithRequest(std::move(request), recorder);
        EXPECT_TRUE(kit::RunLoop::current()->runUntil([&] { return recorder->done(); }, 30));
        return recorder;
    }
    std::shared_ptr<Recorder> load(const std::string& text) { return load(request(text)); }

    kit::test::TemporarySandbox sandbox_;
    kit::UserInterfaceIdiom idiom_ = kit::Device::userInterfaceIdiom();

    static inline kit::test::Microsocks* socks_ = nullptr;
    static inline kit::test::TestCertificates* certificates_ = nullptr;
    static inline std::string* hostsFile_ = nullptr;
    static inline std::string* caFile_ = nullptr;
};

// Answers every request with 200 and `body`.
LoopbackHTTPServer::Handler okHandler(const std::string& body = "ok") {
    return [body](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, body); };
}

// ---- Request rewriting -----------------------------------------------------------------------

TEST_F(SGHTTPURLProtocolTest, UserAgentRowsTorProjectRuleAndDoNotTrack) {
    LoopbackHTTPServer server(okHandler());
    const std::string android =
        "Mozilla/5.0 (Linux; Android 4.4.2; Nexus 4 Build/KOT49H) AppleWebKit/537.36 (KHTML, "
        "like Gecko) Chrome/34.0.1847.114 Mobile Safari/537.36";
    const std::string firefox = "Mozilla/5.0 (Windows NT 6.1; rv:17.0) Gecko/20100101 Firefox/17.0";
    struct Case {
        const char* name;
        int uaspoof;
        int dnt;
        kit::UserInterfaceIdiom idiom;
        std::string path;
        Fields fields;                     // of the request
        const char* uaField;               // the field name the server is asked for
        std::optional<std::string> agent;  // what it sees
        std::optional<std::string> DNT;
        int torLogLines;
    };
    const auto pad = kit::UserInterfaceIdiom::pad;
    const auto phone = kit::UserInterfaceIdiom::phone;
    const Case cases[] = {
        {"device row on a pad",
         0,
         0,
         pad,
         "/",
         {{"User-Agent", "Mine/1"}},
         "User-Agent",
         UserAgentTable::kPadUserAgent,
         std::nullopt,
         0},
        {"device row on a phone",
         0,
         0,
         phone,
         "/",
         {{"User-Agent", "Mine/1"}},
         "User-Agent",
         UserAgentTable::kPhoneUserAgent,
         std::nullopt,
         0},
        {"Tor Project site in capitals",
         0,
         0,
         pad,
         "/check?site=TORPROJECT.ORG",
         {{"User-Agent", "Mine/1"}, {"X-Other", "1"}},
         "User-Agent",
         firefox,
         std::nullopt,
         2},
        {"Tor Project rule only for row 0",
         3,
         0,
         pad,
         "/check?site=torproject.org",
         {{"User-Agent", "Mine/1"}},
         "User-Agent",
         "Mozilla/5.0 (iPad; CPU iPhone OS 6_0 like Mac OS X) AppleWebKit/536.26 (KHTML, like "
         "Gecko) Version/6.0 Mobile/10A5376e Safari/8536.25",
         std::nullopt,
         0},
        {"row 6 is empty",
         6,
         0,
         pad,
         "/",
         {{"User-Agent", "Mine/1"}},
         "User-Agent",
         "",
         std::nullopt,
         0},
        {"256 acts as 0",
         256,
         0,
         phone,
         "/",
         {{"User-Agent", "Mine/1"}},
         "User-Agent",
         UserAgentTable::kPhoneUserAgent,
         std::nullopt,
         0},
        {"261 acts as 5",
         261,
         0,
         phone,
         "/",
         {{"User-Agent", "Mine/1"}},
         "User-Agent",
         android,
         std::nullopt,
         0},
        {"lower-case name goes out as given",
         2,
         0,
         pad,
         "/",
         {{"user-agent", "Mine/1"}},
         "User-Agent",
         "Mine/1",
         std::nullopt,
         0},
        {"no User-Agent, none added",
         5,
         0,
         pad,
         "/",
         {},
         "User-Agent",
         std::nullopt,
         std::nullopt,
         0},
        {"dnt 2 sends 1", 0, 2, pad, "/", {}, "User-Agent", std::nullopt, "1", 0},
        {"dnt 1 sends 0", 0, 1, pad, "/", {}, "User-Agent", std::nullopt, "0", 0},
        {"dnt 256 sends nothing",
         0,
         256,
         pad,
         "/",
         {},
         "User-Agent",
         std::nullopt,
         std::nullopt,
         0},
    };
    for (const auto& c : cases) {
        settings({{"uaspoof", c.uaspoof}, {"dnt", c.dnt}});
        kit::Device::setUserInterfaceIdiom(c.idiom);
        auto r = request(url(server, c.path));
        for (const auto& [name, value] : c.fields) r.setValue(value, name);
        kit::test::LogCapture log;
        auto result = load(r);
        ASSERT_TRUE(result->finished) << c.name;
        auto seen = server.requests().back();
        EXPECT_EQ(seen.field(c.uaField), c.agent) << c.name;
        EXPECT_EQ(seen.field("DNT"), c.DNT) << c.name;
        int torLines = 0;
        for (const auto& line : log.lines()) {
            if (line.find("checking connected to Tor: ") != std::string::npos) ++torLines;
        }
        EXPECT_EQ(torLines, c.torLogLines) << c.name;
        for (const auto& [name, value] : c.fields) {
            if (name != "User-Agent" && name != "user-agent") {
                EXPECT_EQ(seen.field(name), value) << c.name;
            }
        }
    }
}

TEST_F(SGHTTPURLProtocolTest, FixedFieldsHostWithPortAndTheRequestsOwnValues) {
    LoopbackHTTPServer server(okHandler());
    ::unsetenv("LANGUAGE");
    ::setenv("LANG", "C", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    auto first = load(url(server, "/plain"));
    ASSERT_TRUE(first->finished);
    auto seen = server.requests().back();
    EXPECT_EQ(seen.field("Host"), "site.test:" + std::to_string(server.port()));
    EXPECT_EQ(seen.field("Accept-Language"), "da, en-gb;q=0.8, en;q=0.7");
    EXPECT_EQ(seen.field("Accept-Charset"), "ISO-8859-1,utf-8;q=0.7,*;q=0.3");
    EXPECT_EQ(seen.field("Accept-Encoding"), "gzip,deflate");

    ::setenv("LANGUAGE", "fr_FR:en", 1);
    auto r = request(url(server, "/own"));
    r.setValue("identity", "Accept-Encoding");
    ASSERT_TRUE(load(r)->finished);
    seen = server.requests().back();
    EXPECT_EQ(seen.field("Accept-Encoding"), "identity");
    EXPECT_EQ(seen.field("Accept-Language"), "fr-FR");
}

TEST_F(SGHTTPURLProtocolTest, CookiesFollowTheAcceptPolicyAndTheRequestsFlag) {
    LoopbackHTTPServer server([](const ReceivedRequest& r, ServerConnection& out) {
        if (r.target == "/set") {
            out.respond(200, {{"Set-Cookie", "taste=oat; Path=/"}}, "set");
        } else if (r.target == "/set-and-go") {
            out.respond(302, {{"Set-Cookie", "step=1; Path=/"}, {"Location", "/echo"}}, "");
        } else {
            out.respond(200, {}, r.field("Cookie").value_or("none"));
        }
    });
    using Policy = kit::HTTPCookieAcceptPolicy;
    struct Case {
        const char* name;
        Policy policy;
        std::optional<std::string> mainDocument;
        bool handleCookies;
        std::string echoed;
    };
    const Case cases[] = {
        {"always", Policy::Always, std::nullopt, true, "taste=oat"},
        {"never", Policy::Never, std::nullopt, true, "none"},
        {"main document elsewhere", Policy::OnlyFromMainDocumentDomain, "http://other.test/", true,
         "none"},
        {"main document on the site", Policy::OnlyFromMainDocumentDomain, "http://site.test/", true,
         "taste=oat"},
        {"request does not handle cookies", Policy::Always, std::nullopt, false, "none"},
    };
    for (const auto& c : cases) {
        kit::HTTPCookieStorage::shared().deleteAllCookies();
        kit::HTTPCookieStorage::shared().setCookieAcceptPolicy(c.policy);
        auto set = request(url(server, "/set"));
        set.setHTTPShouldHandleCookies(c.handleCookies);
        if (c.mainDocument) set.setMainDocumentURL(kit::URL::URLWithString(*c.mainDocument));
        ASSERT_TRUE(load(set)->finished) << c.name;
        EXPECT_EQ(load(url(server, "/echo"))->body, c.echoed) << c.name;
    }

    // a request that does not handle cookies keeps its own Cookie field and gets none added
    kit::HTTPCookieStorage::shared().setCookieAcceptPolicy(Policy::Always);
    ASSERT_TRUE(load(url(server, "/set"))->finished);
    auto own = request(url(server, "/echo"));
    own.setHTTPShouldHandleCookies(false);
    own.setValue("mine=1", "Cookie");
    EXPECT_EQ(load(own)->body, "mine=1");

    // the cookies of a redirecting answer are stored before the redirect is followed
    kit::HTTPCookieStorage::shared().deleteAllCookies();
    auto followed = load(url(server, "/set-and-go"));
    ASSERT_TRUE(followed->finished);
    EXPECT_EQ(followed->body, "step=1");
}

// ---- Certificates ----------------------------------------------------------------------------

TEST_F(SGHTTPURLProtocolTest, SelfSignedCertificateFailsBeforeTheRequestIsWritten) {
    auto self =
        kit::test::TestCertificates::selfSigned({"site.test", "www.myonion", "hidden.onion"});
    LoopbackHTTPServer server(okHandler("secret page"), self.certificatePEM, self.keyPEM);
    for (const char* host : {"site.test", "www.myonion"}) {
        auto r = request(url(server, "/login", host, "https"));
        r.setHTTPMethod("POST");
        r.setHTTPBody(kit::Data(std::string("password=hunter2")));
        r.setValue("session=1", "Cookie");
        auto result = load(r);
        ASSERT_TRUE(result->error) << host;
        EXPECT_EQ(result->error->domain(), kit::kURLErrorDomain) << host;
        EXPECT_EQ(result->error->code(), -1202) << host;
        EXPECT_EQ(result->error->localizedDescription(),
                  "Cannot Verify Server Identity.  To ignore this error go to: App Settings > "
                  "Validate SSL Certificate to NO")
            << host;
        EXPECT_FALSE(result->response) << host;
    }
    ASSERT_TRUE(server.waitForClosedConnections(2, 10));
    EXPECT_EQ(server.bytesRead(), 0u);  // not a byte of the request reached the server
    EXPECT_TRUE(server.requests().empty());

    // an onion service is not checked, nor is anything once the user turned the check off
    auto onion = load(url(server, "/", "hidden.onion", "https"));
    ASSERT_TRUE(onion->finished) << (onion->error ? onion->error->localizedDescription() : "");
    EXPECT_EQ(onion->body, "secret page");
    defaults()->setBool(false, kValidateSSLCertKey);
    auto unchecked = load(url(server, "/", "site.test", "https"));
    ASSERT_TRUE(unchecked->finished);
    EXPECT_EQ(unchecked->body, "secret page");
}

TEST_F(SGHTTPURLProtocolTest, TrustedCertificateLoadsAndWrongHostFails) {
    auto good = certificates_->server({"site.test"});
    LoopbackHTTPServer server(okHandler("trusted"), good.certificatePEM, good.keyPEM);
    auto trusted = load(url(server, "/", "site.test", "https"));
    ASSERT_TRUE(trusted->finished)
        << (trusted->error ? trusted->error->localizedDescription() : "");
    EXPECT_EQ(trusted->body, "trusted");
    EXPECT_EQ(trusted->status(), 200);

    auto wrongHost = load(url(server, "/", "other.test", "https"));
    ASSERT_TRUE(wrongHost->error);
    EXPECT_EQ(wrongHost->error->code(), -1202);

    // a missing user default does not switch the check off
    defaults()->removeObject(kValidateSSLCertKey);
    EXPECT_EQ(
        load(url(server, "/", "other.test", "https"))->error.value_or(kit::Error("", 0)).code(),
        -1202);
}

// ---- Redirects -------------------------------------------------------------------------------

TEST_F(SGHTTPURLProtocolTest, RedirectsOfEachStatus) {
    LoopbackHTTPServer server([](const ReceivedRequest& r, ServerConnection& out) {
        if (r.target.rfind("/r", 0) == 0) {
            out.respond(std::stoi(r.target.substr(2)), {{"Location", "/target"}}, "moved");
        } else {
            out.respond(200, {}, r.method + " " + r.body);
        }
    });
    struct Case {
        int status;
        std::string method;
        std::string body;
        bool keepsOtherFields;
    };
    const Case cases[] = {
        {301, "GET", "", false},    {302, "GET", "", false},    {303, "GET", "", false},
        {307, "POST", "a=1", true}, {308, "POST", "a=1", true},
    };
    for (const auto& c : cases) {
        auto r = request(url(server, "/r" + std::to_string(c.status)));
        r.setHTTPMethod("POST");
        r.setHTTPBody(kit::Data(std::string("a=1")));
        r.setValue("text/html", "Accept");
        r.setValue("Mine/1", "User-Agent");
        r.setValue("1", "X-Extra");
        r.setValue("http://from.test/page", "Referer");
        auto result = load(r);
        ASSERT_TRUE(result->finished) << c.status;
        ASSERT_EQ(result->redirects.size(), 1u) << c.status;
        EXPECT_EQ(result->redirects[0].url().absoluteString(), url(server, "/target"));
        EXPECT_EQ(result->body, c.method + " " + c.body) << c.status;
        auto seen = server.requests().back();
        EXPECT_EQ(seen.target, "/target") << c.status;
        EXPECT_EQ(seen.field("Accept"), "text/html") << c.status;
        EXPECT_TRUE(seen.field("User-Agent")) << c.status;
        EXPECT_EQ(seen.field("Referer"), "http://from.test/page") << c.status;
        EXPECT_EQ(seen.field("X-Extra").has_value(), c.keepsOtherFields) << c.status;
    }
}

TEST_F(SGHTTPURLProtocolTest, RedirectTargetsAndTheirHeaders) {
    LoopbackHTTPServer other([](const ReceivedRequest& r, ServerConnection& out) {
        std::string seen = "auth=" + r.field("Authorization").value_or("-") +
                           " cookie=" + r.field("Cookie").value_or("-") +
                           " referer=" + r.field("Referer").value_or("-");
        out.respond(200, {}, seen);
    });
    std::string elsewhere = url(other, "/landing", "other.test");
    auto self = kit::test::TestCertificates::selfSigned({"site.test"});
    LoopbackHTTPServer secure(
        [elsewhere](const ReceivedRequest&, ServerConnection& out) {
            out.respond(302, {{"Location", elsewhere}}, "");
        },
        self.certificatePEM, self.keyPEM);
    LoopbackHTTPServer server([elsewhere](const ReceivedRequest& r, ServerConnection& out) {
        if (r.target == "/away") {
            out.respond(307, {{"Location", elsewhere}}, "");
        } else if (r.target == "/spaced") {
            out.respond(302, {{"Location", "/next page"}}, "");
        } else if (r.target == "/app") {
            out.respond(302, {{"Location", "/#/inbox"}}, "");
        } else if (r.target == "/nowhere") {
            out.respond(301, {}, "no location");
        } else {
            out.respond(200, {}, "at " + r.target);
        }
    });

    // a 307 to another origin keeps method and body but not credentials and cookies
    auto away = request(url(server, "/away"));
    away.setValue("Basic dTpw", "Authorization");
    away.setValue("c=1", "Cookie");
    away.setValue("http://from.test/", "Referer");
    auto moved = load(away);
    ASSERT_TRUE(moved->finished);
    EXPECT_EQ(moved->body, "auth=- cookie=- referer=http://from.test/");

    // from https to http the Referer stays behind
    defaults()->setBool(false, kValidateSSLCertKey);
    auto down = request(url(secure, "/secure", "site.test", "https"));
    down.setValue("https://from.test/secret", "Referer");
    auto downgraded = load(down);
    ASSERT_TRUE(downgraded->finished);
    EXPECT_EQ(downgraded->body, "auth=- cookie=- referer=-");

    // a space in the Location is escaped; no Referer is made up from the old address
    auto spaced = load(url(server, "/spaced"));
    ASSERT_TRUE(spaced->finished);
    EXPECT_EQ(spaced->body, "at /next%20page");
    EXPECT_FALSE(server.requests().back().field("Referer"));

    // an address of a script application goes to the page as "hash:"
    auto app = load(url(server, "/app"));
    ASSERT_EQ(app->redirects.size(), 1u);
    EXPECT_EQ(app->redirects[0].url().absoluteString(),
              "hash://site.test:" + std::to_string(server.port()) + "/#/inbox");
    ASSERT_TRUE(app->error);
    EXPECT_EQ(app->error->code(), -1002);  // no protocol takes it

    // a redirect without a Location is an ordinary answer
    auto plain = load(url(server, "/nowhere"));
    ASSERT_TRUE(plain->finished);
    EXPECT_EQ(plain->status(), 301);
    EXPECT_EQ(plain->body, "no location");
}

// ---- 304 ---------------------------------------------------------------------------------------

TEST_F(SGHTTPURLProtocolTest, NotModifiedIsAnsweredFromTheCache) {
    std::atomic<int> fresh{0};
    LoopbackHTTPServer server([&](const ReceivedRequest& r, ServerConnection& out) {
        if (r.target == "/fresh") {
            ++fresh;
            out.respond(200, {{"Cache-Control", "max-age=600"}}, "fresh body");
        } else if (r.field("If-None-Match") == "\"v1\"") {
            out.respond(304, {{"Location", "/elsewhere"}}, "");
        } else if (r.target == "/page") {
            out.respond(200, {{"ETag", "\"v1\""}, {"Cache-Control", "no-cache"}}, "cached body");
        } else {
            out.respond(304, {}, "");
        }
    });
    ASSERT_EQ(load(url(server, "/page"))->body, "cached body");
    auto again = request(url(server, "/page"));
    again.setValue("\"v1\"", "If-None-Match");
    auto revalidated = load(again);
    ASSERT_TRUE(revalidated->finished);
    EXPECT_EQ(revalidated->status(), 200);
    EXPECT_EQ(revalidated->body, "cached body");
    EXPECT_EQ(server.requests().back().field("If-None-Match"), "\"v1\"");

    kit::test::LogCapture log;
    auto missing = load(url(server, "/never-cached"));
    ASSERT_TRUE(missing->error);
    EXPECT_EQ(missing->error->domain(), "com.vornakt.http");
    EXPECT_EQ(missing->error->code(), -304);
    EXPECT_EQ(missing->error->localizedDescription(), "No cached response");
    EXPECT_FALSE(missing->response);
    EXPECT_TRUE(log.contains("No cached response existent for " + url(server, "/never-cached")));

    // a fresh entry is offered to the protocol and the server is not asked again
    ASSERT_EQ(load(url(server, "/fresh"))->body, "fresh body");
    auto offered = load(url(server, "/fresh"));
    EXPECT_EQ(offered->body, "fresh body");
    EXPECT_EQ(fresh.load(), 1);
    EXPECT_TRUE(log.contains("Have cached response: "));
}

// ---- Authentication --------------------------------------------------------------------------

TEST_F(SGHTTPURLProtocolTest, BasicChallengeAnsweredWrongThenRight) {
    LoopbackHTTPServer server([](const ReceivedRequest& r, ServerConnection& out) {
        if (r.field("Authorization") == "Basic " + base64("alice:secret")) {
            out.respond(200, {}, "welcome");
        } else {
            out.respond(401, {{"WWW-Authenticate", "Basic realm=\"Staff\""}}, "denied");
        }
    });
    std::vector<std::string> passwords = {"wrong", "secret"};
    kit::test::LogCapture log;
    auto result =
        load(request(url(server, "/private")),
             [&](const std::shared_ptr<kit::URLAuthenticationChallenge>& c) {
                 auto pw = passwords[c->previousFailureCount()];
                 c->sender()->useCredential(
                     kit::URLCredential("alice", pw, kit::URLCredentialPersistence::None), c);
             });
    ASSERT_TRUE(result->finished);
    EXPECT_EQ(result->body, "welcome");
    ASSERT_EQ(result->challenges.size(), 2u);
    EXPECT_EQ(result->challenges[0]->previousFailureCount(), 0);
    EXPECT_EQ(result->challenges[1]->previousFailureCount(), 1);
    const auto& space = result->challenges[0]->protectionSpace();
    EXPECT_EQ(space.port(), server.port());
    EXPECT_EQ(space.realm(), "Staff");
    EXPECT_EQ(space.authenticationMethod(), kit::kURLAuthenticationMethodHTTPBasic);
    ASSERT_TRUE(result->challenges[0]->failureResponse());
    EXPECT_EQ(std::dynamic_pointer_cast<const kit::HTTPURLResponse>(
                  result->challenges[0]->failureResponse())
                  ->statusCode(),
              401);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("alice"), std::string::npos) << line;

    // going on without a credential, or default handling, fails the load with 401
    for (int way = 0; way < 2; ++way) {
        auto refused = load(request(url(server, "/private")),
                            [way](const std::shared_ptr<kit::URLAuthenticationChallenge>& c) {
                                if (way == 0) {
                                    c->sender()->continueWithoutCredential(c);
                                } else {
                                    c->sender()->performDefaultHandling(c);
                                }
                            });
        ASSERT_TRUE(refused->error) << way;
        EXPECT_EQ(refused->error->domain(), "com.vornakt.http") << way;
        EXPECT_EQ(refused->error->code(), 401) << way;
        EXPECT_EQ(refused->error->localizedDescription(), "Failed to authenticate") << way;
        EXPECT_FALSE(refused->response) << way;
        EXPECT_EQ(refused->cancelledChallenges, 1) << way;
    }
}

TEST_F(SGHTTPURLProtocolTest, StoredCredentialIsUsedOnceWithoutAsking) {
    LoopbackHTTPServer server([](const ReceivedRequest& r, ServerConnection& out) {
        if (r.field("Authorization") == "Basic " + base64("bob:pw")) {
            out.respond(200, {}, "hello bob");
        } else {
            out.respond(401, {{"WWW-Authenticate", "Basic realm=\"R\""}}, "denied");
        }
    });
    kit::URLProtectionSpace space("site.test", server.port(), "http", "R",
                                  kit::kURLAuthenticationMethodHTTPBasic);
    kit::URLCredentialStorage::shared().setDefaultCredential(
        kit::URLCredential("bob", "pw", kit::URLCredentialPersistence::ForSession), space);
    auto result = load(url(server, "/p"));
    ASSERT_TRUE(result->finished);
    EXPECT_EQ(result->body, "hello bob");
    EXPECT_TRUE(result->challenges.empty());

    // a stored credential that the server refuses is not tried again: the client is asked
    kit::URLCredentialStorage::shared().setDefaultCredential(
        kit::URLCredential("bob", "stale", kit::URLCredentialPersistence::ForSession), space);
    auto stale = load(url(server, "/p"));
    ASSERT_TRUE(stale->error);
    ASSERT_EQ(stale->challenges.size(), 1u);
    EXPECT_EQ(stale->challenges[0]->previousFailureCount(), 1);
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(SGHTTPURLProtocolTest, DigestChallengeIsAnsweredWithTheComputedDigest) {
    LoopbackHTTPServer server([](const ReceivedRequest& r, ServerConnection& out) {
        auto authorization = r.field("Authorization");
        if (authorization && authorization->rfind("Digest ", 0) == 0) {
            auto p = digestParameters(*authorization);
            std::string ha1 = md5Hex("carol:vault:s3cret");
            std::string ha2 = md5Hex(r.method + ":" + p["uri"]);
            std::string expected = md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" +
                                          p["cnonce"] + ":" + p["qop"] + ":" + ha2);
            if (p["username"] == "carol" && p["uri"] == r.target && p["response"] == expected) {
                out.respond(200, {}, "digest ok");
                return;
            }
        }
        out.respond(401,
                    {{"WWW-Authenticate",
                      "Digest realm=\"vault\", nonce=\"dcd98b7102dd2f0e\", qop=\"auth\", "
                      "algorithm=MD5"}},
                    "denied");
    });
    auto result =
        load(request(url(server, "/d?x=1")),
             [](const std::shared_ptr<kit::URLAuthenticationChallenge>& c) {
                 c->sender()->useCredential(
                     kit::URLCredential("carol", "s3cret", kit::URLCredentialPersistence::None), c);
             });
    ASSERT_TRUE(result->finished) << (result->error ? result->error->localizedDescription() : "");
    EXPECT_EQ(result->body, "digest ok");
    ASSERT_EQ(result->challenges.size(), 1u);
    EXPECT_EQ(result->challenges[0]->protectionSpace().authenticationMethod(),
              kit::kURLAuthenticationMethodHTTPDigest);
}

TEST_F(SGHTTPURLProtocolTest, UnanswerableChallengeByIgnoreAuthError) {
    LoopbackHTTPServer server([](const ReceivedRequest&, ServerConnection& out) {
        out.respond(401, {{"WWW-Authenticate", "NTLM"}}, "the server's own 401 page");
    });
    kit::test::LogCapture log;
    auto failed = load(url(server, "/ntlm"));
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(failed->error->domain(), kit::kCocoaErrorDomain);
    EXPECT_EQ(failed->error->code(), 3072);
    EXPECT_EQ(failed->error->localizedDescription(),
              "Unable to create authentication challenge.  To ignore this error App Settings > "
              "Ignore Auth Error(s) to YES");
    EXPECT_FALSE(failed->response);
    EXPECT_TRUE(log.contains("Failed to create auth challenge"));

    defaults()->setBool(true, kIgnoreAuthErrorKey);
    auto shown = load(url(server, "/ntlm"));
    ASSERT_TRUE(shown->finished);
    EXPECT_EQ(shown->status(), 401);
    EXPECT_EQ(shown->body, "the server's own 401 page");
}

// ---- Bodies ------------------------------------------------------------------------------------

TEST_F(SGHTTPURLProtocolTest, CompressedBodiesAreInflated) {
    const std::string text(20000, 'z');
    std::string page;
    for (int i = 0; i < 2000; ++i) page += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::string coding;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"gzip", "gzip", compress(page, Coding::gzip), page},
        {"deflate", "deflate", compress(page, Coding::zlib), page},
        {"capitals and a trailing space", "GZIP ", compress(text, Coding::gzip), text},
        {"other codings pass undecoded", "br", "raw bytes", "raw bytes"},
        {"raw deflate does not inflate", "deflate", compress(page, Coding::raw), ""},
        {"a cut gzip body does not inflate", "gzip", compress(page, Coding::gzip).substr(0, 100),
         ""},
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server([&c](const ReceivedRequest&, ServerConnection& out) {
            out.respond(200, {{"Content-Encoding", c.coding}}, c.body);
        });
        auto result = load(url(server, "/body"));
        ASSERT_TRUE(result->finished) << c.name;
        EXPECT_EQ(result->body, c.expected) << c.name;
        EXPECT_EQ(result->status(), 200) << c.name;
    }
}

TEST_F(SGHTTPURLProtocolTest, GzipBombIsRefused) {
    // 300 MiB of zeros in little more than 1 MiB
    const std::string zeros(1 << 20, '\0');
    const std::string bomb = compress(zeros, Coding::gzip, 300, Z_BEST_SPEED);
    ASSERT_LT(bomb.size(), 2u << 20);
    LoopbackHTTPServer server([&](const ReceivedRequest&, ServerConnection& out) {
        out.respond(200, {{"Content-Encoding", "gzip"}}, bomb);
    });
    kit::test::LogCapture log;
    auto result = load(url(server, "/bomb"));
    ASSERT_TRUE(result->finished);
    EXPECT_TRUE(result->body.empty());
    EXPECT_TRUE(log.contains("Refused to inflate more than"));
}

TEST_F(SGHTTPURLProtocolTest, AnEndlessGzipBodyFailsTheLoadAtItsLimit) {
    // A real gzip stream that never ends: stored blocks, so that it grows as fast as it is sent.
    LoopbackHTTPServer server([](const ReceivedRequest&, ServerConnection& out) {
        if (!out.write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                       "Connection: close\r\n\r\n")) {
            return;
        }
        z_stream stream{};
        deflateInit2(&stream, 0, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        std::vector<unsigned char> input(256 << 10, 'a');
        std::vector<unsigned char> output(input.size() + 1024);
        bool open = true;
        while (open) {
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(input.size());
            while (open && stream.avail_in > 0) {
                stream.next_out = output.data();
                stream.avail_out = static_cast<uInt>(output.size());
                deflate(&stream, Z_NO_FLUSH);
                std::size_t made = output.size() - stream.avail_out;
                open = made == 0 ||
                       out.write(std::string(reinterpret_cast<const char*>(output.data()), made));
            }
        }
        deflateEnd(&stream);
        out.closeAfter();
    });
    kit::test::LogCapture log;
    auto result = load(url(server, "/endless"));
    ASSERT_TRUE(result->error) << "the load ends when the body passes the limit";
    EXPECT_FALSE(result->finished);
    EXPECT_EQ(result->error->domain(), SGHTTPURLProtocol::kErrorDomain);
    EXPECT_EQ(result->error->code(), SGHTTPURLProtocol::kBodyTooLargeCode);
    EXPECT_EQ(result->error->localizedDescription(),
              "The compressed response is larger than 64 MB");
    EXPECT_TRUE(result->body.empty()) << "nothing of a coded body reaches the page before its end";
    EXPECT_TRUE(log.contains("Refused to collect more than"));
}

TEST_F(SGHTTPURLProtocolTest, ALoadTakesItsSettingsOnceAndAChangeAppliesToTheNextLoad) {
    LoopbackHTTPServer server([](const ReceivedRequest&, ServerConnection& out) {
        out.respond(200, {{"Content-Security-Policy", "default-src *"}}, "page");
    });
    std::atomic<int> reads{0};
    SGHTTPURLProtocol::setSettingsProvider([&reads] {
        ++reads;
        return SettingsFile::current();
    });

    auto first = load(url(server, "/first"));
    ASSERT_TRUE(first->finished);
    EXPECT_EQ(reads, 1) << "the message, the stream and the header step share one snapshot";
    ASSERT_TRUE(first->http());
    EXPECT_EQ(first->http()->valueForHTTPHeaderField("Content-Security-Policy"), "default-src *");
    EXPECT_FALSE(server.requests().at(0).field("DNT"));

    // What the settings screen saves holds for the next load, from its first byte on.
    settings({{"javascript", 0}, {"dnt", 2}});
    auto second = load(url(server, "/second"));
    ASSERT_TRUE(second->finished);
    EXPECT_EQ(reads, 2);
    ASSERT_TRUE(second->http());
    EXPECT_EQ(second->http()->valueForHTTPHeaderField("Content-Security-Policy"),
              SGHTTPURLProtocol::kScriptBlockingPolicy);
    EXPECT_EQ(server.requests().at(1).field("DNT"), "1");
}

TEST_F(SGHTTPURLProtocolTest, ScriptBlockingReplacesTheSitesPolicy) {
    LoopbackHTTPServer server([](const ReceivedRequest&, ServerConnection& out) {
        out.respond(200,
                    {{"content-security-policy", "default-src *"},
                     {"x-webkit-csp", "default-src *"},
                     {"Content-Type", "text/html; charset=utf-8"}},
                    "<script>1</script>");
    });
    settings({{"javascript", 0}});
    auto blocked = load(url(server, "/page"));
    ASSERT_TRUE(blocked->finished);
    auto http = blocked->http();
    ASSERT_TRUE(http);
    EXPECT_EQ(http->valueForHTTPHeaderField("Content-Security-Policy"),
              SGHTTPURLProtocol::kScriptBlockingPolicy);
    EXPECT_EQ(http->valueForHTTPHeaderField("X-Webkit-CSP"),
              SGHTTPURLProtocol::kScriptBlockingPolicy);
    int policyFields = 0;
    for (const auto& [name, value] : http->allHeaderFields().fields()) {
        if (kit::HTTPHeaderFields::namesEqual(name, "Content-Security-Policy") ||
            kit::HTTPHeaderFields::namesEqual(name, "X-Webkit-CSP")) {
            ++policyFields;
            EXPECT_EQ(value, SGHTTPURLProtocol::kScriptBlockingPolicy);
        }
    }
    EXPECT_EQ(policyFields, 2);
    EXPECT_EQ(http->HTTPVersion(), "HTTP/1.1");
    auto cached = kit::URLCache::shared()->cachedResponseForRequest(request(url(server, "/page")));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->storagePolicy(), kit::URLCacheStoragePolicy::AllowedInMemoryOnly);

    settings({{"javascript", 2}});
    auto allowed = load(url(server, "/page"));
    ASSERT_TRUE(allowed->http());
    EXPECT_EQ(allowed->http()->valueForHTTPHeaderField("Content-Security-Policy"), "default-src *");
}

TEST_F(SGHTTPURLProtocolTest, PlaylistIsDivertedWithExactlyOneNotification) {
    LoopbackHTTPServer server(okHandler("#EXTM3U"));
    std::mutex mutex;
    std::vector<kit::Value> posted;
    bool offMainThread = true;
    auto token = kit::NotificationCenter::defaultCenter()->addObserver(
        kShowVideoLinksNotification, nullptr, [&](const kit::Notification& n) {
            std::lock_guard lock(mutex);
            posted.push_back(n.userInfo());
            offMainThread = offMainThread && !kit::isMainThread();
            kit::performOnMainThread([] {}, false);  // wakes the waiting test
        });
    auto count = [&] {
        std::lock_guard lock(mutex);
        return posted.size();
    };

    std::string playlist = url(server, "/live/LIST.M3U8?token=1");
    auto recorder = std::make_shared<Recorder>();
    auto connection = kit::URLConnection::connectionWithRequest(request(playlist), recorder);
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return count() > 0; }, 30));
    // a later load through the same loader thread settles whatever the first one still had
    ASSERT_TRUE(load(url(server, "/barrier"))->finished);
    connection->cancel();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0]["DownloadURL"].string(), playlist);
        EXPECT_EQ(posted[0]["FileName"].string(), "");
        EXPECT_EQ(posted[0].size(), 2u);
        EXPECT_TRUE(offMainThread);
    }
    EXPECT_FALSE(recorder->response);
    EXPECT_FALSE(recorder->done());

    // not diverted: other script settings, the DailyMotion site, playlists not to be streamed
    const std::pair<std::map<std::string, kit::Value>, std::string> ordinary[] = {
        {{{"javascript", 2}}, "/a.m3u8"},
        {{{"javascript", 0}}, "/a.m3u8"},
        {{{"javascript", 1}}, "/a.m3u8?from=DailyMotion.com"},
    };
    for (const auto& [changes, path] : ordinary) {
        settings(changes);
        auto loaded = load(url(server, path));
        ASSERT_TRUE(loaded->finished) << path;
        EXPECT_EQ(loaded->body, "#EXTM3U") << path;
    }
    // the media relay's own requests read the playlist for the player already open
    settings({});
    kit::MutableURLRequest relayed = request(url(server, "/c.m3u8"));
    kit::URLProtocol::setProperty(kit::Value(true), MediaRelay::kRelayRequestProperty, relayed);
    auto read = std::make_shared<Recorder>();
    auto relayConnection = kit::URLConnection::connectionWithRequest(relayed, read);
    ASSERT_TRUE(kit::RunLoop::current()->runUntil([&] { return read->done(); }, 30));
    EXPECT_EQ(read->body, "#EXTM3U");
    defaults()->setBool(false, kShouldStreamM3U8Key);
    EXPECT_EQ(load(url(server, "/b.m3u8"))->body, "#EXTM3U");
    EXPECT_EQ(count(), 1u);
}

// ---- Failures of the stream ------------------------------------------------------------------

// A client that holds the body back until told, as the loading system does while a delegate lags.
class HoldingClient : public kit::test::IgnoringURLProtocolClient {
  public:
    void didReceiveResponse(kit::URLProtocol&, std::shared_ptr<const kit::URLResponse>,
                            kit::URLCacheStoragePolicy) override {
        std::lock_guard lock(mutex);
        ++responses;
    }
    void didLoadData(kit::URLProtocol&, const kit::Data& data) override {
        std::lock_guard lock(mutex);
        body += data.toString();
    }
    bool shouldPauseLoading() override {
        std::lock_guard lock(mutex);
        if (hold) {
            asked = true;
            changed.notify_all();
        }
        return hold;
    }
    void didFinishLoading(kit::URLProtocol&) override {
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }
    void didFailWithError(kit::URLProtocol&, const kit::Error& e) override {
        std::lock_guard lock(mutex);
        error = e;
        changed.notify_all();
    }

    // Waits for `condition` (a bound in real time, so that a failure cannot hang the test).
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return condition() || error.has_value();
        }) && condition();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool hold = true;
    bool asked = false;
    int responses = 0;
    std::string body;
    bool finished = false;
    std::optional<kit::Error> error;
};

TEST_F(SGHTTPURLProtocolTest, ABodyTheClientHoldsBackWaitsInTheStreamUntilItResumes) {
    std::string body(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = char((i * 7 + i / 251) & 0xff);
    LoopbackHTTPServer server(okHandler(body));
    auto client = std::make_shared<HoldingClient>();
    auto protocol =
        std::make_shared<SGHTTPURLProtocol>(request(url(server, "/big")), std::nullopt, client);
    auto loader = kit::URLLoadingSystem::loaderRunLoop();
    loader->perform([protocol] { protocol->startLoading(); });
    ASSERT_TRUE(client->waitFor([&] { return client->asked; })) << "never asked to pause";
    {
        std::lock_guard lock(client->mutex);
        EXPECT_EQ(client->responses, 1);
        EXPECT_TRUE(client->body.empty()) << "bytes passed while the client held them back";
        client->hold = false;
    }
    loader->perform([protocol] { protocol->resumeLoading(); });
    ASSERT_TRUE(client->waitFor([&] { return client->finished; }))
        << (client->error ? client->error->localizedDescription() : "no end");
    {
        std::lock_guard lock(client->mutex);
        EXPECT_EQ(client->body.size(), body.size());
        EXPECT_TRUE(client->body == body);
    }
    loader->perform([protocol] { protocol->stopLoading(); });
}

TEST_F(SGHTTPURLProtocolTest, StreamFailuresReachTheClient) {
    // answers that end before a complete HTTP header are no success
    for (const char* answer : {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", ""}) {
        LoopbackHTTPServer cut([answer](const ReceivedRequest&, ServerConnection& out) {
            out.write(answer);
            out.closeAfter();
        });
        auto truncated = load(url(cut, "/"));
        ASSERT_TRUE(truncated->error) << answer;
        EXPECT_EQ(truncated->error->domain(), "com.vornakt.http") << answer;
        EXPECT_EQ(truncated->error->code(), -200) << answer;
        EXPECT_EQ(truncated->error->localizedDescription(), "Invalid HTTP response") << answer;
        EXPECT_FALSE(truncated->response) << answer;
    }

    // Tor's SOCKS port not listening: the stream's own error
    int deadPort = 0;
    {
        kit::test::Microsocks gone;
        deadPort = gone.port();
    }
    test::ProtocolThroughSocks::useSocksPort(deadPort);
    LoopbackHTTPServer server(okHandler());
    auto refused = load(url(server, "/"));
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain(), kit::kURLErrorDomain);
    EXPECT_EQ(refused->error->code(), -1004);

    // without a port nothing is opened at all
    SGHTTPURLProtocol::setTorSocksPortProvider({});
    auto nowhere = load(url(server, "/"));
    ASSERT_TRUE(nowhere->error);
    EXPECT_EQ(nowhere->error->code(), -1004);
    EXPECT_EQ(server.connections(), 0);
}

}  // namespace
}  // namespace tavrin
