/*
 * Checks the HTTP stream against loopback HTTP and TLS servers, reached through an in-process
 * SOCKS server that answers for test names. A test scripts the server's answer, builds a stream,
 * sets its options and only then opens it; the run loop of the test's own thread carries the
 * transfer and the events. The usual client drains the stream on each bytes-available event and
 * notes how it finished, so the tests can compare body, event order, status and error code with
 * what the server sent and saw. The TLS tests add a temporarily trusted CA and also check that a
 * refused server never receives a request.
 */
#include "kit/net/HTTPStream.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <sstream>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TestDrain.h"
#include "kit/net/CurlMulti.h"
#include "kit/net/HTTPMessage.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"

namespace kit {
namespace {

using test::LoopbackHTTPServer;
using test::LoopbackSocksServer;
using test::ReceivedRequest;
using test::ServerConnection;

// Drives one stream on the main run loop and keeps what it delivered.
struct StreamRun {
    std::shared_ptr<HTTPStream> stream;
    std::vector<HTTPStream::Event> events;
    std::string body;
    // Set when body bytes could be read while responseHeader() was still empty, which must not
    // happen.
    bool bodyBeforeHeader = false;
    bool ended = false;
    bool failed = false;

    // The client captures this, so a StreamRun has to stay at its address while the stream can
    // still deliver events. The constructor also schedules the stream on the calling thread's run
    // loop, but leaves opening to the caller.
    explicit StreamRun(std::shared_ptr<HTTPStream> s) : stream(std::move(s)) {
        stream->setClient([this](HTTPStream& st, HTTPStream::Event event) {
            events.push_back(event);
            if (event == HTTPStream::Event::HasBytesAvailable) {
                std::uint8_t buffer[1024];
                // The event that announces the header alone finds no bytes waiting, and the loop
                // then runs zero times. Otherwise it reads up to 1024 bytes at a time until
                // nothing is left.
                while (st.hasBytesAvailable()) {
                    if (!st.responseHeader()) bodyBeforeHeader = true;
                    std::size_t n = st.read(buffer, sizeof buffer);
                    body.append(reinterpret_cast<char*>(buffer), n);
                }
            }
            if (event == HTTPStream::Event::EndEncountered) ended = true;
            if (event == HTTPStream::Event::ErrorOccurred) failed = true;
        });
        stream->scheduleInRunLoop(RunLoop::current());
    }
    // True means that the stream finished, by its end or by an error; false means that the time
    // ran out. Callers therefore look at ended or failed as well.
    bool run(double seconds = 10) {
        EXPECT_TRUE(stream->open());
        return RunLoop::current()->runUntil([this] { return ended || failed; }, seconds);
    }
    // 0 stands for no error.
    long errorCode() const { return stream->error() ? stream->error()->code() : 0; }
};

// The Host field is set without the port, while the URLs in these tests carry the port of a
// loopback server.
std::shared_ptr<HTTPMessage> get(const std::string& url) {
    auto message = HTTPMessage::createRequest("GET", url);
    message->setHeaderFieldValue("Host", "site.test");
    return message;
}

class HTTPStreamTest : public ::testing::Test {
  protected:
    std::shared_ptr<HTTPStream> streamFor(std::shared_ptr<HTTPMessage> message,
                                          bool persistent = false) {
        auto stream = HTTPStream::create(std::move(message));
        stream->setSOCKSProxy("127.0.0.1", socks_.port());
        stream->setAttemptPersistentConnection(persistent);
        return stream;
    }
    std::string url(const LoopbackHTTPServer& server, const std::string& path,
                    const std::string& scheme = "http") {
        return scheme + "://site.test:" + std::to_string(server.port()) + path;
    }

    // The names this proxy can resolve. The error test depends on unknown.test being absent from
    // the list.
    LoopbackSocksServer socks_{{"site.test", "other.test"}};
};

TEST_F(HTTPStreamTest, BodyFramings) {
    std::string big(300000, 'x');
    // A repeating alphabet instead of one letter makes lost or swapped pieces visible. At 1024
    // bytes a read, 300000 bytes take at least 293 reads.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    struct Case {
        const char* name;
        std::function<void(ServerConnection&)> respond;
        std::string expected;
    };
    const Case cases[] = {
        {"content-length", [](ServerConnection& c) { c.respond(200, {}, "hello world"); },
         "hello world"},
        {"chunked",
         [](ServerConnection& c) {
             c.respondChunked(200, {}, {"hel", "lo ", "world"});
         },
         "hello world"},
        {"chunked with trailer",
         [](ServerConnection& c) {
             // The trailer field follows the zero-length chunk that ends the body. It has to be
             // consumed without ending up in the body, which stays the five bytes of the first
             // chunk.
             c.write(
                 "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-T\r\n\r\n"
                 "5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n");
         },
         "hello"},
        {"empty body", [](ServerConnection& c) { c.respond(204, {}, ""); }, ""},
        {"close-delimited",
         [](ServerConnection& c) {
             // With neither a length nor chunked framing, only the closing of the connection marks
             // the end of the body, so the hang-up here must count as a normal end and not as a
             // lost connection.
             c.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end");
             c.closeAfter();
         },
         "until the end"},
        {"large, many reads", [&big](ServerConnection& c) { c.respond(200, {}, big); }, big},
        {"after 100 Continue",
         [](ServerConnection& c) {
             // The interim answer has a header block of its own. The stream must go on to the 201
             // behind it and not take the first blank line for the end of the response header.
             c.write("HTTP/1.1 100 Continue\r\n\r\n");
             c.respond(201, {{"X-Final", "yes"}}, "made");
         },
         "made"},
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server(
            [&](const ReceivedRequest&, ServerConnection& out) { c.respond(out); });
        StreamRun run(streamFor(get(url(server, "/framing"))));
        ASSERT_TRUE(run.run()) << c.name;
        // run() also returns true for a failed stream, so the normal end is checked separately.
        EXPECT_TRUE(run.ended) << c.name << " error " << run.errorCode();
        EXPECT_EQ(run.body, c.expected) << c.name;
        EXPECT_FALSE(run.bodyBeforeHeader) << c.name;
        ASSERT_TRUE(run.stream->responseHeader()) << c.name;
        EXPECT_EQ(run.stream->status(), HTTPStream::Status::AtEnd) << c.name;
    }
}

TEST_F(HTTPStreamTest, SlowReaderPausesTheTransferAndLosesNothing) {
    std::string body(12 * 1024 * 1024, '\0');
    // The pattern repeats every 251 bytes, which does not divide the 64 KiB read size: 65536
    // leaves a remainder of 25. A lost or repeated block therefore shifts the pattern and shows in
    // the comparison.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
    LoopbackHTTPServer server(
        [&](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, body); });
    auto stream = streamFor(get(url(server, "/big")));
    std::string received;
    bool ended = false;
    stream->setClient([&](HTTPStream& s, HTTPStream::Event event) {
        // a little per event, so the buffer fills and the transfer must wait for the reader
        std::vector<std::uint8_t> buffer(64 * 1024);
        // One read of at most 64 KiB per event means at least 192 events for the 12 MiB. Since the
        // client leaves bytes behind each time, the stream has to keep announcing them without new
        // data from the server. On the end event everything has been read already, and this read
        // adds nothing.
        received.append(reinterpret_cast<char*>(buffer.data()),
                        s.read(buffer.data(), buffer.size()));
        if (event == HTTPStream::Event::EndEncountered ||
            event == HTTPStream::Event::ErrorOccurred) {
            ended = true;
        }
    });
    stream->scheduleInRunLoop(RunLoop::current());
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(RunLoop::current()->runUntil([&] { return ended; }, 60));
    // The client sets ended for an error too, so a clean end needs this check.
    EXPECT_FALSE(stream->error());
    EXPECT_EQ(received.size(), body.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 12 MiB strings.
    EXPECT_TRUE(received == body);
}

TEST_F(HTTPStreamTest, HeaderArrivesBeforeBodyBytes) {
    std::promise<void> release;
    // The handler waits on this future in the server, which keeps the four body bytes back until
    // the test has looked at the header.
    auto released = release.get_future().share();
    LoopbackHTTPServer server([&](const ReceivedRequest&, ServerConnection& out) {
        out.write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-Early: 1\r\n\r\n");
        released.wait();
        out.write("body");
    });
    StreamRun run(streamFor(get(url(server, "/slow"))));
    ASSERT_TRUE(run.stream->open());
    ASSERT_TRUE(
        RunLoop::current()->runUntil([&] { return run.stream->responseHeader() != nullptr; }, 10));
    // The server holds the body until released: what the stream has now is the header alone.
    auto header = run.stream->responseHeader();
    EXPECT_EQ(header->statusCode(), 200);
    // The server wrote X-Early; the lower-case lookup shows that field names match without regard
    // to case.
    EXPECT_EQ(header->headerFieldValue("x-early"), "1");
    EXPECT_TRUE(run.body.empty());
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.front(), HTTPStream::Event::OpenCompleted);
    // This event announces the header alone: the client answered it by draining the stream, and
    // the body is still empty.
    EXPECT_EQ(run.events.back(), HTTPStream::Event::HasBytesAvailable);
    release.set_value();
    ASSERT_TRUE(RunLoop::current()->runUntil([&] { return run.ended; }, 10));
    EXPECT_EQ(run.body, "body");
    EXPECT_FALSE(run.bodyBeforeHeader);
}

TEST_F(HTTPStreamTest, PersistentConnectionOnAndOff) {
    for (bool persistent : {true, false}) {
        // A new server for each setting starts the connection count at zero, so connections kept
        // in the first round cannot affect the second.
        LoopbackHTTPServer server(
            [](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, "ok"); });
        for (int i = 0; i < 3; ++i) {
            StreamRun run(streamFor(get(url(server, "/n" + std::to_string(i))), persistent));
            ASSERT_TRUE(run.run());
            EXPECT_EQ(run.body, "ok");
        }
        EXPECT_EQ(server.connections(), persistent ? 1 : 3) << persistent;
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        // An unkept stream tells the server so with "Connection: close"; a kept one sends no
        // Connection field at all, as HTTP/1.1 connections persist by default.
        EXPECT_EQ(requests[0].field("Connection"),
                  persistent ? std::nullopt : std::optional<std::string>("close"));
    }
}

TEST_F(HTTPStreamTest, ABurstToOneHostOpensAFewConnectionsAndTheNextBurstReusesThem) {
    // Twenty requests at once, as a page's sub-resources come, twice: the streams beyond the
    // connections of the host wait for one and lose nothing, and the second burst finds the
    // connections the first one opened.
    LoopbackHTTPServer server([](const ReceivedRequest& request, ServerConnection& out) {
        out.respond(200, {}, "body of " + request.target);
    });
    for (int burst = 0; burst < 2; ++burst) {
        std::vector<std::unique_ptr<StreamRun>> runs;
        for (int i = 0; i < 20; ++i) {
            auto path = "/b" + std::to_string(burst) + "-" + std::to_string(i);
            // Held by pointer because each stream's client refers to its StreamRun, which would
            // otherwise move when the vector grows.
            runs.push_back(std::make_unique<StreamRun>(streamFor(get(url(server, path)), true)));
        }
        // All twenty are opened before the loop turns again, so that they compete for the host's
        // connections.
        for (auto& run : runs) ASSERT_TRUE(run->stream->open());
        ASSERT_TRUE(RunLoop::current()->runUntil(
            [&] {
                for (auto& run : runs) {
                    // A failed stream counts as finished here, so that the wait ends early; its
                    // missing body then shows in the comparison below.
                    if (!run->ended && !run->failed) return false;
                }
                return true;
            },
            20));
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(runs[static_cast<std::size_t>(i)]->body,
                      "body of /b" + std::to_string(burst) + "-" + std::to_string(i));
        }
        EXPECT_GE(server.connections(), 1);
        // The count covers both bursts. After the second one it stays within the limit only if
        // connections of the first were used again where new ones would exceed it.
        EXPECT_LE(server.connections(), CurlMulti::MaximumConnectionsPerHost) << burst;
    }
    // Two bursts of twenty make 40 requests, so none was lost or sent twice.
    EXPECT_EQ(server.requests().size(), 40u);
}

TEST_F(HTTPStreamTest, HostNameGoesToTheProxyUnresolved) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, "named"); });
    StreamRun run(streamFor(get(url(server, "/"))));
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.body, "named");
    // Exactly one destination, with the name as the URL gives it and the server's port.
    EXPECT_EQ(socks_.requestedDestinations(),
              std::vector<std::string>{"site.test:" + std::to_string(server.port())});
    // In SOCKS5, address type 3 is a domain name. Type 1, an IPv4 address, would mean that the
    // name had been resolved before it reached the proxy.
    EXPECT_EQ(socks_.addressTypes(), std::vector<int>{3});
}

TEST_F(HTTPStreamTest, WithoutAProxyANameIsNeverLookedUp) {
    // Built without streamFor(), so no proxy is set. The expected code is host not found (-1003)
    // and not connection refused (-1004): the stream gives up on the name itself.
    auto stream = HTTPStream::create(get("http://site.test:1/"));
    StreamRun run(stream);
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.errorCode(), -1003);
    EXPECT_TRUE(socks_.requestedDestinations().empty());
}

TEST_F(HTTPStreamTest, RequestLineAndFieldsAreExactlyTheMessages) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, ""); });
    // The query belongs in the request target and the fragment does not: the server must see
    // /form?a=1.
    auto message = HTTPMessage::createRequest("POST", url(server, "/form?a=1#fragment"));
    message->setHeaderFieldValue("Host", "site.test");
    // An empty value still has to go out as an empty field; the check below tells it apart from a
    // missing one.
    message->setHeaderFieldValue("User-Agent", "");
    message->setHeaderFieldValue("X-Custom", "v");
    message->setBody({'a', '=', 'b'});
    // A line break in a value would start a new header field on the wire. The message refuses such
    // a value, and the server must see no Evil field.
    EXPECT_FALSE(message->setHeaderFieldValue("X-Injected", "1\r\nEvil: yes"));
    StreamRun run(streamFor(message));
    ASSERT_TRUE(run.run());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& seen = requests[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/form?a=1");
    EXPECT_EQ(seen.version, "HTTP/1.1");
    EXPECT_EQ(seen.body, "a=b");
    EXPECT_EQ(seen.field("Host"), "site.test");
    EXPECT_EQ(seen.field("User-Agent"), "");
    EXPECT_EQ(seen.field("X-Custom"), "v");
    // libcurl adds an Accept field by itself, and a Content-Type for a POST body. Neither is in
    // the message, so neither may reach the server.
    EXPECT_FALSE(seen.field("Accept"));
    EXPECT_FALSE(seen.field("Content-Type"));
    EXPECT_FALSE(seen.field("Accept-Encoding"));
    EXPECT_FALSE(seen.field("Evil"));
}

TEST_F(HTTPStreamTest, CompressedBodyIsHandedOnUndecoded) {
    // The length is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05"
        "\x00\x00\x00",
        25);
    LoopbackHTTPServer server([&](const ReceivedRequest&, ServerConnection& out) {
        out.respond(200, {{"Content-Encoding", "gzip"}}, gzipped);
    });
    StreamRun run(streamFor(get(url(server, "/gz"))));
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.body, gzipped);
}

TEST_F(HTTPStreamTest, RedirectIsNotFollowed) {
    LoopbackHTTPServer server([](const ReceivedRequest&, ServerConnection& out) {
        out.respond(302, {{"Location", "/elsewhere"}}, "moved");
    });
    StreamRun run(streamFor(get(url(server, "/from"))));
    // The run ends normally: a 302 is an ordinary answer here, with its header and body left to
    // the client.
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.stream->responseHeader()->statusCode(), 302);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(run.stream->finalURL(), url(server, "/from"));
}

TEST_F(HTTPStreamTest, StreamedBodyIsSentChunked) {
    // The server sends the request body back, so one comparison covers both the upload and the
    // download.
    LoopbackHTTPServer server(
        [](const ReceivedRequest& r, ServerConnection& out) { out.respond(200, {}, r.body); });
    auto message = HTTPMessage::createRequest("PUT", url(server, "/upload"));
    auto body = std::make_shared<std::istringstream>(std::string(70000, 'u'));
    // No length is given along with a body stream, so the request has to use chunked framing, as
    // the last check confirms.
    auto stream = HTTPStream::createStreamed(message, body);
    stream->setSOCKSProxy("127.0.0.1", socks_.port());
    StreamRun run(stream);
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.body, std::string(70000, 'u'));
    EXPECT_EQ(server.requests().at(0).method, "PUT");
    EXPECT_EQ(server.requests().at(0).field("Transfer-Encoding"), "chunked");
}

TEST_F(HTTPStreamTest, ErrorsMapToThePlatformCodes) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, "x"); });
    int closedPort = 0;
    {
        LoopbackHTTPServer gone([](const ReceivedRequest&, ServerConnection&) {});
        // The server is gone after this block, which leaves a port that nobody listens on. The
        // first server is still running, so the two ports differ.
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        std::string url;
        int proxyPort;
        long expected;
    };
    // The closed port serves twice: as the proxy's own port, where the stream's connection is
    // refused, and as the target's, where the proxy reports the refusal. Both must give -1004. The
    // middle case reaches the proxy, which does not know the name.
    const Case cases[] = {
        {"SOCKS port refuses", url(server, "/"), closedPort, -1004},
        {"proxy cannot resolve the name",
         "http://unknown.test:" + std::to_string(server.port()) + "/", socks_.port(), -1003},
        {"target refuses behind the proxy", "http://site.test:" + std::to_string(closedPort) + "/",
         socks_.port(), -1004},
    };
    for (const auto& c : cases) {
        auto stream = HTTPStream::create(get(c.url));
        stream->setSOCKSProxy("127.0.0.1", c.proxyPort);
        StreamRun run(stream);
        ASSERT_TRUE(run.run()) << c.name;
        EXPECT_TRUE(run.failed) << c.name;
        EXPECT_EQ(run.errorCode(), c.expected) << c.name;
        EXPECT_EQ(run.stream->error()->domain(), kURLErrorDomain);
        EXPECT_EQ(run.stream->status(), HTTPStream::Status::Error);
    }
}

TEST_F(HTTPStreamTest, ServerHangingUpBeforeTheHeaderIsAnError) {
    LoopbackHTTPServer server([](const ReceivedRequest&, ServerConnection& out) {
        // The connection ends in the middle of a field name. A partial header must not be handed
        // out, even though its status line was complete.
        out.write("HTTP/1.1 200 OK\r\nContent-Le");
        out.closeAfter();
    });
    StreamRun run(streamFor(get(url(server, "/"))));
    ASSERT_TRUE(run.run());
    EXPECT_TRUE(run.failed);
    EXPECT_FALSE(run.stream->responseHeader());
}

TEST_F(HTTPStreamTest, TruncatedBodyIsAnErrorAfterTheBytesThatCame) {
    // The bytes that arrive with the hang-up are the body's start: a resume counts on them.
    LoopbackHTTPServer server([](const ReceivedRequest&, ServerConnection& out) {
        // 100 bytes are promised and 5 sent, so the hang-up comes 95 bytes too early.
        out.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
        out.closeAfter();
    });
    StreamRun run(streamFor(get(url(server, "/"))));
    ASSERT_TRUE(run.run());
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.errorCode(), -1005);
    EXPECT_EQ(run.body, "short");
    ASSERT_FALSE(run.events.empty());
    // The error has to come after the bytes-available event that delivered the five bytes; a
    // client that stops at the error would otherwise miss them.
    EXPECT_EQ(run.events.back(), HTTPStream::Event::ErrorOccurred);
}

TEST_F(HTTPStreamTest, SilenceTimesOutByTheRunLoopClock) {
    // Under this scope the run loop's time moves only through advance(), so the test need not wait
    // 30 real seconds.
    test::ManualClockScope clock;
    std::promise<void> release;
    auto released = release.get_future().share();
    LoopbackHTTPServer server([&](const ReceivedRequest&, ServerConnection&) { released.wait(); });
    auto stream = streamFor(get(url(server, "/silent")));
    stream->setTimeout(30);
    StreamRun run(stream);
    ASSERT_TRUE(stream->open());
    // The request must have arrived before the clock moves, so that the silence measured is the
    // server's and not a slow start.
    ASSERT_TRUE(RunLoop::current()->runUntil([&] { return server.requests().size() == 1; }, 10));
    clock.advance(29);
    // Everything due by then has run: a timeout due at 29 s would have failed the stream.
    ASSERT_TRUE(test::drain());
    EXPECT_FALSE(run.failed);
    // 29 + 2 = 31 seconds of silence, just past the limit of 30.
    clock.advance(2);
    ASSERT_TRUE(RunLoop::current()->runUntil([&] { return run.failed; }, 10));
    EXPECT_EQ(run.errorCode(), -1001);
    // Lets the blocked handler return, so that the server can shut down at the end of the test.
    release.set_value();
}

TEST_F(HTTPStreamTest, CloseStopsEveryEvent) {
    LoopbackHTTPServer server(
        [](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, "late"); });
    StreamRun run(streamFor(get(url(server, "/"))));
    ASSERT_TRUE(run.stream->open());
    // Closed before the loop has turned since open(), so not even the open-completed event may
    // arrive.
    run.stream->close();
    // A second stream on the same loop and server, run to its end: the closed one's connection
    // and answer would have been handled on the way.
    StreamRun later(streamFor(get(url(server, "/later"))));
    ASSERT_TRUE(later.run());
    EXPECT_EQ(later.body, "late");
    EXPECT_TRUE(run.events.empty());
    EXPECT_EQ(run.stream->status(), HTTPStream::Status::Closed);
}

TEST(HTTPStreamCreateTest, RefusesUnusableRequests) {
    EXPECT_FALSE(HTTPStream::create(nullptr));
    // These three are refused one step earlier, when the message is made: a scheme other than http
    // or https, a space inside the method, and text that is no URL.
    EXPECT_FALSE(HTTPMessage::createRequest("GET", "ftp://site.test/"));
    EXPECT_FALSE(HTTPMessage::createRequest("G T", "http://site.test/"));
    EXPECT_FALSE(HTTPMessage::createRequest("GET", "not a url"));
    // A message exists here, but it is a response and so has nothing to send.
    EXPECT_FALSE(HTTPStream::create(HTTPMessage::createEmptyResponse()));
}

// ---- TLS: the chain is judged in the handshake, before the request leaves.

class HTTPStreamTLSTest : public HTTPStreamTest {
  protected:
    // The CA must be trusted before a stream makes its handshake. The scope is optional so that it
    // can begin here and end in TearDown, while certs_ still exists.
    void SetUp() override { trustedCA_.emplace(certs_.ca(), "stream-tls-"); }
    void TearDown() override { trustedCA_.reset(); }
    std::unique_ptr<LoopbackHTTPServer> serverWith(const test::TestCertificate& cert) {
        return std::make_unique<LoopbackHTTPServer>(
            [](const ReceivedRequest&, ServerConnection& out) { out.respond(200, {}, "secret"); },
            cert.certificatePEM, cert.keyPEM);
    }

    test::TestCertificates certs_;
    std::optional<test::TrustedCAScope> trustedCA_;
};

TEST_F(HTTPStreamTLSTest, DefaultCheckForEachCertificate) {
    struct Case {
        const char* name;
        test::TestCertificate cert;
        bool loads;
    };
    // The wrong-host certificate comes from the same trusted CA as the good one, so only its name
    // can fail. The self-signed one carries the right name but has no trusted issuer.
    const Case cases[] = {
        {"good", certs_.server({"site.test"}), true},
        {"expired", certs_.expired({"site.test"}), false},
        {"self-signed", test::TestCertificates::selfSigned({"site.test"}), false},
        {"wrong host", certs_.server({"other.test"}), false},
    };
    for (const auto& c : cases) {
        auto server = serverWith(c.cert);
        StreamRun run(streamFor(get(url(*server, "/", "https"))));
        ASSERT_TRUE(run.run()) << c.name;
        EXPECT_EQ(run.ended, c.loads) << c.name << " error " << run.errorCode();
        if (c.loads) {
            EXPECT_EQ(run.body, "secret");
            // The chain starts with the leaf, which must be the very certificate the server was
            // given.
            EXPECT_EQ(run.stream->peerCertificates().front(), c.cert.der);
        } else {
            EXPECT_EQ(run.errorCode(), -1202) << c.name;
            EXPECT_TRUE(run.stream->trustRefused());
            ASSERT_TRUE(run.stream->peerTrust());
            EXPECT_EQ(run.stream->peerTrust()->result(), Trust::Result::RecoverableTrustFailure);
            // The handshake also sends bytes to the server, so the zero here concerns the bytes of
            // the request. Checking the request list alone would miss one that was only partly
            // sent.
            EXPECT_EQ(server->bytesRead(), 0u) << c.name << ": the request left before the check";
        }
    }
}

TEST_F(HTTPStreamTLSTest, ClientTrustCheckDecides) {
    auto self = test::TestCertificates::selfSigned({"site.test"});
    for (bool accept : {true, false}) {
        auto server = serverWith(self);
        auto stream = streamFor(get(url(*server, "/", "https")));
        std::vector<Trust::Result> seen;
        HTTPStream::SSLSettings settings;
        // The evaluation fails in both rounds, as the certificate is self-signed. The returned
        // value alone decides, which shows that the client's check replaces the default one and is
        // not added to it.
        settings.trustCheck = [&](Trust& trust) {
            Trust::Result result{};
            trust.evaluate(result);
            seen.push_back(result);
            return accept;
        };
        stream->setSSLSettings(settings);
        StreamRun run(stream);
        ASSERT_TRUE(run.run());
        // A single entry means that the check was asked once for this stream.
        EXPECT_EQ(seen, std::vector<Trust::Result>{Trust::Result::RecoverableTrustFailure});
        EXPECT_EQ(run.ended, accept);
        EXPECT_EQ(server->requests().size(), accept ? 1u : 0u);
        EXPECT_EQ(server->bytesRead() == 0, !accept);
    }
}

TEST_F(HTTPStreamTLSTest, NoCheckAcceptsAnyChain) {
    // This certificate fails on both counts, issuer and name, so a load proves that neither is
    // checked.
    auto server = serverWith(test::TestCertificates::selfSigned({"nobody"}));
    auto stream = streamFor(get(url(*server, "/", "https")));
    HTTPStream::SSLSettings settings;
    settings.validatesCertificateChain = false;
    stream->setSSLSettings(settings);
    StreamRun run(stream);
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.body, "secret");
    // The chain is recorded even when nobody judges it.
    EXPECT_FALSE(run.stream->peerCertificates().empty());
}

TEST_F(HTTPStreamTLSTest, KeptConnectionIsCheckedAgainForTheNextStream) {
    auto server = serverWith(test::TestCertificates::selfSigned({"site.test"}));
    // Kept open after use, this connection has been accepted without any check and is there for
    // the next stream to the same host and port.
    auto lax = streamFor(get(url(*server, "/first", "https")), true);
    HTTPStream::SSLSettings off;
    off.validatesCertificateChain = false;
    lax->setSSLSettings(off);
    StreamRun first(lax);
    ASSERT_TRUE(first.run());
    ASSERT_TRUE(first.ended);

    // Same server but default settings: the leniency of the first stream must not carry over to
    // this one through the kept connection.
    StreamRun second(streamFor(get(url(*server, "/second", "https")), true));
    ASSERT_TRUE(second.run());
    EXPECT_TRUE(second.failed);
    EXPECT_EQ(second.errorCode(), -1202);
    // Only /first reached the server; the second request was held back by the refusal.
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(HTTPStreamTLSTest, PeerNameOverridesTheHost) {
    auto server = serverWith(certs_.server({"other.test"}));
    auto stream = streamFor(get(url(*server, "/", "https")));
    HTTPStream::SSLSettings settings;
    // The connection still goes to site.test, and only the name looked for in the certificate
    // changes. Without this line the chain would be refused, like the wrong-host case of the
    // default check.
    settings.peerName = "other.test";
    stream->setSSLSettings(settings);
    StreamRun run(stream);
    ASSERT_TRUE(run.run());
    EXPECT_TRUE(run.ended) << run.errorCode();
}

}  // namespace
}  // namespace kit
