#include "kit/net/HTTPMessage.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "kit/net/HTTPAuthentication.h"
#include "kit/net/HTTPURLResponse.h"

namespace kit {
namespace {

std::shared_ptr<HTTPMessage> responseOf(const std::string& raw,
                                        const std::string& url = "http://site.test:8080/secret") {
    auto message = HTTPMessage::createEmptyResponse();
    message->setURL(url);
    EXPECT_TRUE(message->appendBytes(raw));
    return message;
}

std::string md5(const std::string& text) {
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::string param(const std::string& header, const std::string& name) {
    auto at = header.find(name + "=");
    if (at == std::string::npos) return "";
    at += name.size() + 1;
    if (header[at] == '"') return header.substr(at + 1, header.find('"', at + 1) - at - 1);
    return header.substr(at, header.find(',', at) - at);
}

TEST(HTTPMessageTest, ResponseHeaderParsing) {
    auto message = HTTPMessage::createEmptyResponse();
    EXPECT_TRUE(message->appendBytes("HTTP/1.1 404 Not Fo"));
    EXPECT_FALSE(message->isHeaderComplete());
    EXPECT_TRUE(message->appendBytes(
        "und\r\nSet-Cookie: a=1\r\nX-Long: one\r\n two\r\nset-cookie: b=2\r\n\r\nbody"));
    EXPECT_TRUE(message->isHeaderComplete());
    EXPECT_EQ(message->statusCode(), 404);
    EXPECT_EQ(message->reasonPhrase(), "Not Found");
    EXPECT_EQ(message->version(), "HTTP/1.1");
    EXPECT_EQ(message->headerFieldValue("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(message->headerFieldValue("x-long"), "one two");
    EXPECT_EQ(message->rawHeader().find("body"), std::string::npos);

    for (const char* bad :
         {"HTTX/1.1 200 OK\r\n", "HTTP/1.1 2x0 OK\r\n", "HTTP/1.1 200 OK\r\nno colon\r\n",
          "HTTP/1.1 200 OK\r\nBad Name: x\r\n"}) {
        EXPECT_FALSE(HTTPMessage::createEmptyResponse()->appendBytes(bad)) << bad;
    }
    auto huge = HTTPMessage::createEmptyResponse();
    huge->appendBytes("HTTP/1.1 200 OK\r\n");
    EXPECT_FALSE(huge->appendBytes("X: " + std::string(300 * 1024, 'a') + "\r\n"));
}

TEST(HTTPMessageTest, RequestTargetHasNoFragment) {
    auto request = HTTPMessage::createRequest("GET", "http://site.test/a/b?q=1#frag");
    EXPECT_EQ(request->url(), "http://site.test/a/b?q=1");
    EXPECT_EQ(request->requestTarget(), "/a/b?q=1");
    EXPECT_EQ(HTTPMessage::createRequest("GET", "https://site.test")->requestTarget(), "/");
}

TEST(HTTPAuthenticationTest, ChallengesAndSchemes) {
    struct Case {
        const char* header;
        const char* method;
        bool valid;
        const char* realm;
    };
    const Case cases[] = {
        {"WWW-Authenticate: Basic realm=\"Members, only\"", "Basic", true, "Members, only"},
        {"WWW-Authenticate: Basic realm=\"b\", Digest realm=\"d\", nonce=\"n\", qop=\"auth\"",
         "Digest", true, "d"},
        {"WWW-Authenticate: Digest realm=\"d\"", "Digest", false, "d"},
        {"WWW-Authenticate: Digest realm=\"d\", nonce=\"n\", algorithm=SHA-512", "Digest", false,
         "d"},
        {"WWW-Authenticate: NTLM", "NTLM", true, ""},
        {"WWW-Authenticate: Negotiate abc123==", "Negotiate", true, ""},
    };
    for (const auto& c : cases) {
        auto response =
            responseOf(std::string("HTTP/1.1 401 Unauthorized\r\n") + c.header + "\r\n\r\n");
        auto auth = HTTPAuthentication::createFromResponse(*response);
        ASSERT_TRUE(auth) << c.header;
        EXPECT_EQ(auth->method(), c.method) << c.header;
        EXPECT_EQ(auth->isValid(), c.valid) << c.header;
        EXPECT_EQ(auth->realm(), c.realm) << c.header;
        EXPECT_EQ(auth->domains(), std::vector<std::string>{"http://site.test:8080/secret"});
    }
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(*responseOf("HTTP/1.1 401 No\r\n\r\n")));
    EXPECT_FALSE(HTTPAuthentication::createFromResponse(
        *responseOf("HTTP/1.1 200 OK\r\nWWW-Authenticate: Basic realm=x\r\n\r\n")));
    auto proxy = HTTPAuthentication::createFromResponse(
        *responseOf("HTTP/1.1 407 Proxy\r\nProxy-Authenticate: Basic realm=p\r\n\r\n"));
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->isProxy());
    auto withDomains = HTTPAuthentication::createFromResponse(
        *responseOf("HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=r, nonce=n, domain=\"/a "
                    "https://other.test/b\"\r\n\r\n"));
    EXPECT_EQ(withDomains->domains(),
              (std::vector<std::string>{"http://site.test:8080/a", "https://other.test/b"}));
}

TEST(HTTPAuthenticationTest, BasicCredentials) {
    auto auth = HTTPAuthentication::createFromResponse(
        *responseOf("HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=r\r\n\r\n"));
    auto request = HTTPMessage::createRequest("GET", "http://site.test/");
    ASSERT_TRUE(request->applyCredentials(*auth, "Aladdin", "open sesame"));
    EXPECT_EQ(request->headerFieldValue("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_FALSE(request->applyCredentials(*auth, "evil\r\nX-Injected: 1", "pw"));
}

TEST(HTTPAuthenticationTest, DigestCredentialsAnswerTheNonce) {
    auto auth = HTTPAuthentication::createFromResponse(
        *responseOf("HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=\"testrealm@host.com\", "
                    "qop=\"auth,auth-int\", "
                    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n\r\n"));
    auto request = HTTPMessage::createRequest("GET", "http://site.test/dir/index.html");
    ASSERT_TRUE(request->applyCredentials(*auth, "Mufasa", "Circle Of Life"));
    std::string header = *request->headerFieldValue("Authorization");
    EXPECT_EQ(header.rfind("Digest ", 0), 0u);
    EXPECT_EQ(param(header, "username"), "Mufasa");
    EXPECT_EQ(param(header, "uri"), "/dir/index.html");
    EXPECT_EQ(param(header, "opaque"), "5ccc069c403ebaf9f0171e9517f40e41");
    EXPECT_EQ(param(header, "nc"), "00000001");
    std::string ha1 = md5("Mufasa:testrealm@host.com:Circle Of Life");
    std::string ha2 = md5("GET:/dir/index.html");
    EXPECT_EQ(param(header, "response"), md5(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:" +
                                             param(header, "cnonce") + ":auth:" + ha2));
    ASSERT_TRUE(request->applyCredentials(*auth, "Mufasa", "Circle Of Life"));
    EXPECT_EQ(param(*request->headerFieldValue("Authorization"), "nc"), "00000002");
}

TEST(HTTPURLResponseTest, ContentTypeLengthAndFilename) {
    auto make = [](const std::string& address,
                   std::vector<std::pair<std::string, std::string>> fields) {
        HTTPHeaderFields headers;
        for (auto& [n, v] : fields) headers.set(n, v);
        return HTTPURLResponse::create(*URL::URLWithString(address), 200, "HTTP/1.1", headers);
    };
    auto typed = make("http://site.test/a", {{"Content-Type", "Text/HTML; Charset=\"UTF-8\""},
                                             {"Content-Length", "5000000000"}});
    EXPECT_EQ(typed->MIMEType(), "text/html");
    EXPECT_EQ(typed->textEncodingName(), "utf-8");
    EXPECT_EQ(typed->expectedContentLength(), 5000000000LL);
    EXPECT_EQ(make("http://site.test/", {{"Content-Length", "12abc"}})->expectedContentLength(),
              -1);
    EXPECT_EQ(make("http://site.test/", {})->expectedContentLength(), -1);

    struct Case {
        std::string url;
        std::string disposition;
        std::string expected;
    };
    const Case cases[] = {
        {"http://site.test/files/report.pdf", "", "report.pdf"},
        {"http://site.test/x", "attachment; filename=\"../../etc/passwd\"", "passwd"},
        {"http://site.test/x", "attachment; filename=\"..\"", "x"},
        {"http://site.test/x", "attachment; filename*=UTF-8''na%C3%AFve%20file.txt",
         "naïve file.txt"},
        {"http://site.test/x", "attachment; filename=\"a\\\\b\\\\c.txt\"", "c.txt"},
        {"http://site.test/", "", "site.test"},
        {"http://site.test/dir/..", "", "site.test"},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> fields;
        if (!c.disposition.empty()) fields.emplace_back("Content-Disposition", c.disposition);
        EXPECT_EQ(make(c.url, fields)->suggestedFilename(), c.expected)
            << c.url << " " << c.disposition;
    }
}

TEST(HTTPHeaderFieldsTest, CaseOrderAndInjection) {
    HTTPHeaderFields fields;
    fields.set("Accept", "a");
    fields.set("X-Two", "b");
    fields.set("accept", "c");
    fields.add("x-two", "d");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields.fields()[0], (HTTPHeaderFields::Field{"Accept", "c"}));
    EXPECT_EQ(fields.fields()[1], (HTTPHeaderFields::Field{"X-Two", "b, d"}));
    EXPECT_FALSE(fields.set("X", "v\r\nInjected: 1"));
    EXPECT_FALSE(fields.set("Bad Name", "v"));
    EXPECT_FALSE(fields.add("", "v"));
    EXPECT_EQ(fields.size(), 2u);
}

}  // namespace
}  // namespace kit
