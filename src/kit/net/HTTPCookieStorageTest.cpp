#include "kit/net/HTTPCookieStorage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/TestDrain.h"

namespace kit {
namespace {

URL url(const std::string& text) {
    return *URL::URLWithString(text);
}

std::vector<HTTPCookie> parse(const std::string& setCookie, const std::string& from) {
    HTTPHeaderFields fields;
    fields.add("Set-Cookie", setCookie);
    return HTTPCookie::cookiesWithResponseHeaderFields(fields, url(from));
}

std::string names(const std::vector<HTTPCookie>& cookies) {
    std::string out;
    for (const auto& c : cookies) out += (out.empty() ? "" : ",") + c.name();
    return out;
}

class HTTPCookieStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("cookies-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        path_ = (dir_ / "Cookies" / "Cookies.sqlite").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(HTTPCookieStorageTest, ParsingAttributes) {
    struct Case {
        const char* setCookie;
        const char* from;
        bool kept;
        const char* domain;
        const char* path;
        bool session;
        bool secure;
        bool httpOnly;
    };
    const Case cases[] = {
        {"a=1", "http://www.site.test/dir/page", true, "www.site.test", "/dir", true, false, false},
        {"a=1; Path=/x; Secure; HttpOnly", "https://site.test/", true, "site.test", "/x", true,
         true, true},
        {"a=1; Domain=site.test", "http://www.site.test/", true, ".site.test", "/", true, false,
         false},
        {"a=1; Domain=.SITE.test", "http://www.site.test/", true, ".site.test", "/", true, false,
         false},
        {"a=1; Domain=other.test", "http://www.site.test/", false, "", "", true, false, false},
        {"a=1; Domain=test", "http://site.test/", false, "", "", true, false, false},
        {"a=1; Max-Age=60", "http://site.test/", true, "site.test", "/", false, false, false},
        {"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT", "http://site.test/", true, "site.test", "/",
         false, false, false},
        {"a=1; Path=relative", "http://site.test/d/p", true, "site.test", "/d", true, false, false},
        {"novalue", "http://site.test/", false, "", "", true, false, false},
        {"=1", "http://site.test/", false, "", "", true, false, false},
        {"a=1; Domain=127.0.0.1", "http://127.0.0.1/", true, "127.0.0.1", "/", true, false, false},
    };
    for (const auto& c : cases) {
        auto cookies = parse(c.setCookie, c.from);
        ASSERT_EQ(cookies.size(), c.kept ? 1u : 0u) << c.setCookie;
        if (!c.kept) continue;
        EXPECT_EQ(cookies[0].domain(), c.domain) << c.setCookie;
        EXPECT_EQ(cookies[0].path(), c.path) << c.setCookie;
        EXPECT_EQ(cookies[0].isSessionOnly(), c.session) << c.setCookie;
        EXPECT_EQ(cookies[0].isSecure(), c.secure) << c.setCookie;
        EXPECT_EQ(cookies[0].isHTTPOnly(), c.httpOnly) << c.setCookie;
    }
}

TEST_F(HTTPCookieStorageTest, CombinedSetCookieFieldsSplitOutsideDates) {
    HTTPHeaderFields fields;
    fields.add("Set-Cookie", "a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/");
    fields.add("set-cookie", "b=2");
    auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(fields, url("http://site.test/"));
    EXPECT_EQ(names(cookies), "a,b");
    ASSERT_TRUE(cookies[0].expiresDate());
}

TEST_F(HTTPCookieStorageTest, AcceptPolicyTable) {
    struct Case {
        HTTPCookieAcceptPolicy policy;
        const char* from;
        std::optional<std::string> mainDocument;
        bool stored;
    };
    const Case cases[] = {
        {HTTPCookieAcceptPolicy::Always, "http://tracker.test/", "http://news.site.test/", true},
        {HTTPCookieAcceptPolicy::Never, "http://news.site.test/", "http://news.site.test/", false},
        {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, "http://news.site.test/",
         "http://news.site.test/", true},
        {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, "http://static.site.test/",
         "http://www.site.test/", true},
        {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, "http://tracker.test/",
         "http://www.site.test/", false},
        {HTTPCookieAcceptPolicy::OnlyFromMainDocumentDomain, "http://tracker.test/", std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        HTTPCookieStorage jar("");
        jar.setCookieAcceptPolicy(c.policy);
        std::optional<URL> main;
        if (c.mainDocument) main = url(*c.mainDocument);
        jar.setCookies(parse("a=1", c.from), url(c.from), main);
        EXPECT_EQ(jar.cookies().size(), c.stored ? 1u : 0u)
            << c.from << " policy " << static_cast<int>(c.policy);
    }
}

TEST_F(HTTPCookieStorageTest, MatchingByDomainPathAndSecure) {
    HTTPCookieStorage jar("");
    jar.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    auto set = [&](const std::string& header, const std::string& from) {
        jar.setCookies(parse(header, from), url(from), std::nullopt);
    };
    set("host=1", "http://www.site.test/");
    set("dom=1; Domain=site.test", "http://www.site.test/");
    set("deep=1; Path=/docs", "http://www.site.test/");
    set("sec=1; Secure", "https://www.site.test/");
    struct Case {
        const char* to;
        const char* expected;
    };
    const Case cases[] = {
        {"http://www.site.test/", "host,dom"},
        {"https://www.site.test/", "host,dom,sec"},
        {"http://a.www.site.test/", "dom"},
        {"http://site.test/", "dom"},
        {"http://othersite.test/", ""},
        {"http://www.site.test/docs/x", "deep,host,dom"},
        {"http://www.site.test/docs", "deep,host,dom"},
        {"http://www.site.test/docsmore", "host,dom"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(jar.cookiesForURL(url(c.to))), c.expected) << c.to;
    }
    auto header =
        HTTPCookie::requestHeaderFieldsWithCookies(jar.cookiesForURL(url("http://www.site.test/")));
    EXPECT_EQ(header.value("Cookie"), "host=1; dom=1");
    EXPECT_TRUE(HTTPCookie::requestHeaderFieldsWithCookies({}).empty());
}

TEST_F(HTTPCookieStorageTest, ExpiryReplacementAndDeletion) {
    test::ManualClockScope clock;
    HTTPCookieStorage jar("");
    jar.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    auto from = url("http://site.test/");
    jar.setCookies(parse("short=1; Max-Age=10", from.absoluteString()), from, std::nullopt);
    jar.setCookies(parse("keep=1; Max-Age=1000", from.absoluteString()), from, std::nullopt);
    jar.setCookies(parse("keep=2; Max-Age=1000", from.absoluteString()), from, std::nullopt);
    EXPECT_EQ(names(jar.cookiesForURL(from)), "short,keep");
    EXPECT_EQ(jar.cookiesForURL(from)[1].value(), "2");
    clock.advance(11);
    EXPECT_EQ(names(jar.cookiesForURL(from)), "keep");
    jar.setCookies(parse("keep=x; Max-Age=0", from.absoluteString()), from, std::nullopt);
    EXPECT_TRUE(jar.cookies().empty());
    jar.setCookies(parse("gone=1", from.absoluteString()), from, std::nullopt);
    jar.deleteCookie(jar.cookies().at(0));
    EXPECT_TRUE(jar.cookies().empty());
}

TEST_F(HTTPCookieStorageTest, PersistentCookiesSurviveAReopenSessionOnesDoNot) {
    auto from = url("http://site.test/");
    {
        HTTPCookieStorage jar(path_);
        jar.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
        jar.setCookies(parse("persistent=1; Max-Age=1000; Secure; HttpOnly", from.absoluteString()),
                       from, std::nullopt);
        jar.setCookies(parse("session=1", from.absoluteString()), from, std::nullopt);
        jar.setCookies(parse("dropped=1; Max-Age=1000", from.absoluteString()), from, std::nullopt);
        jar.deleteCookie(*HTTPCookie::create("dropped", "", "site.test", "/"));
    }
    EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    HTTPCookieStorage reopened(path_);
    auto cookies = reopened.cookies();
    ASSERT_EQ(names(cookies), "persistent");
    EXPECT_TRUE(cookies[0].isSecure());
    EXPECT_TRUE(cookies[0].isHTTPOnly());
    reopened.deleteAllCookies();
    EXPECT_TRUE(HTTPCookieStorage(path_).cookies().empty());
}

TEST_F(HTTPCookieStorageTest, WipedDirectoryIsMadeAgain) {
    auto from = url("http://site.test/");
    HTTPCookieStorage jar(path_);
    jar.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    std::filesystem::remove_all(dir_);
    jar.setCookies(parse("later=1; Max-Age=1000", from.absoluteString()), from, std::nullopt);
    EXPECT_EQ(names(HTTPCookieStorage(path_).cookies()), "later");
}

TEST_F(HTTPCookieStorageTest, CorruptFileIsSetAsideNotLost) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::ofstream(path_) << "this is not a database, but somebody's bytes";
    HTTPCookieStorage jar(path_);
    EXPECT_TRUE(jar.cookies().empty());
    std::ifstream aside(path_ + ".corrupt");
    std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "this is not a database, but somebody's bytes");
    auto from = url("http://site.test/");
    jar.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    jar.setCookies(parse("fresh=1; Max-Age=100", from.absoluteString()), from, std::nullopt);
    EXPECT_EQ(names(HTTPCookieStorage(path_).cookies()), "fresh");
}

}  // namespace
}  // namespace kit
