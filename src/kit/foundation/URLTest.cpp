#include "kit/foundation/URL.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kit {
namespace {

struct ParseCase {
    const char* text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string resourceSpecifier;
};

TEST(URLTest, ParsesWellFormedText) {
    const ParseCase cases[] = {
        {"http://example.com/a/b.html?x=1&y=%20#top", "http", "example.com", std::nullopt,
         "/a/b.html", "x=1&y=%20", "top", "//example.com/a/b.html?x=1&y=%20#top"},
        {"tavrinbrowser:home", "tavrinbrowser", std::nullopt, std::nullopt, "", std::nullopt,
         std::nullopt, "home"},
        {"https://h.example:8443/dir/", "https", "h.example", 8443, "/dir", std::nullopt,
         std::nullopt, "//h.example:8443/dir/"},
        {"http://[::1]:8080/x", "http", "::1", 8080, "/x", std::nullopt, std::nullopt,
         "//[::1]:8080/x"},
        {"file:///tmp/a%20b.txt", "file", std::nullopt, std::nullopt, "/tmp/a b.txt", std::nullopt,
         std::nullopt, "///tmp/a%20b.txt"},
        {"http://example.com", "http", "example.com", std::nullopt, "", std::nullopt, std::nullopt,
         "//example.com"},
        {"http://example.com:/", "http", "example.com", std::nullopt, "/", std::nullopt,
         std::nullopt, "//example.com:/"},
        {"mailto:someone@example.com", "mailto", std::nullopt, std::nullopt, "", std::nullopt,
         std::nullopt, "someone@example.com"},
        {"foo/bar?q", std::nullopt, std::nullopt, std::nullopt, "foo/bar", "q", std::nullopt,
         "foo/bar?q"},
        {"HTTP://Example.COM/?", "HTTP", "Example.COM", std::nullopt, "/", "", std::nullopt,
         "//Example.COM/?"},
        {"http://x/#a?b/c", "http", "x", std::nullopt, "/", std::nullopt, "a?b/c", "//x/#a?b/c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::URLWithString(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
        EXPECT_EQ(url->resourceSpecifier(), c.resourceSpecifier);
    }
}

TEST(URLTest, RefusesMalformedText) {
    const char* cases[] = {
        "",
        "http://exa mple.com/",
        "http://example.com/a b",
        " http://example.com/",
        "http://example.com/\t",
        "http://example.com/%zz",
        "http://example.com/%4",
        "http://example.com/%",
        "http://example.com/\xc3\xbc",
        "http://example.com/a\"b",
        "http://example.com/<b>",
        "http://example.com/{x}",
        "http://example.com/a|b",
        "http://example.com/a\\b",
        "http://example.com/^",
        "http://example.com/`",
        "http://example.com/#a#b",
        "http://example.com/[x]",
        "http://ex[a]mple/",
        "http://host:port/",
        "http://host:99999/",
        "http://a@b@c/",
        "http://[::1/",
        "1http://x/",
        ":nothing",
        "a:b:c:d\x7f",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(URL::URLWithString(text).has_value()) << text;
    }
}

TEST(URLTest, UserAndPassword) {
    auto url = URL::URLWithString("ftp://us%40er:p%40ss@host/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->user(), "us@er");
    EXPECT_EQ(url->password(), "p%40ss");
    EXPECT_EQ(url->host(), "host");
    auto none = URL::URLWithString("ftp://host/");
    EXPECT_EQ(none->user(), std::nullopt);
    EXPECT_EQ(none->password(), std::nullopt);
}

TEST(URLTest, PathComponentsAndExtension) {
    struct Case {
        const char* text;
        std::string last;
        std::string extension;
        std::vector<std::string> components;
    };
    const Case cases[] = {
        {"http://h/a/b/page.tar.gz?x", "page.tar.gz", "gz", {"/", "a", "b", "page.tar.gz"}},
        {"http://h/dir/", "dir", "", {"/", "dir"}},
        {"http://h/", "/", "", {"/"}},
        {"http://h", "", "", {}},
        {"http://h/.hidden", ".hidden", "", {"/", ".hidden"}},
        {"http://h/a%20b.PNG", "a b.PNG", "PNG", {"/", "a b.PNG"}},
        {"tavrinbrowser:home", "", "", {}},
        {"x/y.txt", "y.txt", "txt", {"x", "y.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::URLWithString(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->lastPathComponent(), c.last);
        EXPECT_EQ(url->pathExtension(), c.extension);
        EXPECT_EQ(url->pathComponents(), c.components);
    }
}

TEST(URLTest, ResolvesReferencesAgainstBase) {
    // The reference resolution examples of RFC 3986, normal and abnormal.
    auto base = URL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& [reference, expected] : cases) {
        auto url = URL::URLWithString(reference, *base);
        ASSERT_TRUE(url) << reference;
        EXPECT_EQ(url->absoluteString(), expected) << reference;
    }
    auto root = URL::URLWithString("http://h");
    EXPECT_EQ(URL::URLWithString("x", *root)->absoluteString(), "http://h/x");
    EXPECT_FALSE(URL::URLWithString("a b", *base));
}

TEST(URLTest, FileURLs) {
    auto url = URL::fileURLWithPath("/no/such/a b#c.txt");
    EXPECT_EQ(url.absoluteString(), "file:///no/such/a%20b%23c.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/no/such/a b#c.txt");
    EXPECT_EQ(url.pathExtension(), "txt");

    auto directory = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(URL::fileURLWithPath(directory).absoluteString().back(), '/');

    auto relative = URL::fileURLWithPath("some-file");
    EXPECT_EQ(relative.path(), std::filesystem::current_path().string() + "/some-file");
    EXPECT_FALSE(URL::URLWithString("http://h/")->isFileURL());
    EXPECT_TRUE(URL::URLWithString("FILE:///x")->isFileURL());
}

TEST(URLTest, EscapesAndUnescapes) {
    EXPECT_EQ(escapeForQuery("a b&c=d/\xc3\xa9~"), "a%20b%26c%3Dd%2F%C3%A9~");
    EXPECT_EQ(escapeForQuery("a b/c", "abc/"), "a%20b/c");
    EXPECT_EQ(unescape("%C3%A9t%c3%a9+x"), "\xc3\xa9t\xc3\xa9+x");
    const char* bad[] = {"%zz", "%4", "abc%", "%FF", "%C3", "%ED%A0%80"};
    for (const char* text : bad) EXPECT_EQ(unescape(text), std::nullopt) << text;
}

TEST(URLTest, InternationalHostNames) {
    EXPECT_EQ(hostToASCII("b\xc3\xbc"
                          "cher.example"),
              "xn--bcher-kva.example");
    EXPECT_EQ(hostToASCII("EXAMPLE.com"), "example.com");
    EXPECT_EQ(hostToUnicode("xn--bcher-kva.example"),
              "b\xc3\xbc"
              "cher.example");
    EXPECT_EQ(hostToASCII("a..b"), std::nullopt);
    EXPECT_EQ(hostToASCII(""), std::nullopt);
    EXPECT_EQ(hostToUnicode("xn--a.example"), std::nullopt);

    auto url = URL::URLWithUnicodeString(
        "http://user@b\xc3\xbc"
        "cher.example:81/\xc3\xa4?q=\xc3\xb6");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString(), "http://user@xn--bcher-kva.example:81/%C3%A4?q=%C3%B6");
    EXPECT_EQ(url->host(), "xn--bcher-kva.example");
    EXPECT_EQ(url->path(), "/\xc3\xa4");
    EXPECT_FALSE(
        URL::URLWithUnicodeString("http://b\xc3\xbc"
                                  "cher.example/a b"));
    EXPECT_FALSE(URL::URLWithUnicodeString("http://\xff.example/"));
}

}  // namespace
}  // namespace kit
