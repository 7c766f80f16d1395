/*
 * Runs the embedded server over real loopback sockets and compares the raw bytes it answers. Each
 * test gets a fresh server on a free port, with handlers that pick their answer by the request
 * target: a whole body, a stream, a stream that waits for the client to go, or none. The handlers
 * run on the server's threads, so what they did reaches the test through two atomic counters,
 * which are reset before the server starts.
 */
#include "kit/net/HTTPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kit/foundation/FdSource.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/net/LoopbackClientTestSupport.h"

namespace kit {
namespace {

using test::connectTo;
using test::readToEnd;
using test::readUntil;

// ASSERT_TRUE needs a function returning void. A failure returns from this helper only: the
// calling test is marked failed but runs on.
void sendText(int fd, const std::string& text) { ASSERT_TRUE(test::sendText(fd, text)); }

// Answers "/hello" whole, "/stream" through the channel without a length, "/wait" by watching
// the client until it goes; anything else is left to the server (404). Counts its instances.
std::atomic<int> handlersMade{0};
std::atomic<int> clientsGone{0};
class TestConnection : public HTTPServerConnection {
  public:
    // Numbers start at 1 after each SetUp, so the text of an answer shows which handler gave it.
    TestConnection() { number_ = ++handlersMade; }
    std::optional<HTTPServerResponse> responseForRequest(const HTTPServerRequest& request) override {
        HTTPServerResponse response;
        if (request.target == "/hello") {
            response.fields.set("Content-Type", "text/plain");
            response.body = "hello " + std::to_string(number_) + " " + request.method +
                            " " + request.body;
            return response;
        }
        if (request.target == "/stream") {
            response.stream = [](HTTPResponseChannel& channel) {
                HTTPHeaderFields fields;
                fields.set("Content-Type", "application/octet-stream");
                channel.sendHead(200, fields);
                channel.sendBody("part one,");
                channel.sendBody("part two");
            };
            return response;
        }
        if (request.target == "/wait") {
            // The head promises 100 bytes and only five follow, so the answer stays under way
            // while the handler waits. The watch is declared after the flag its callback sets and
            // is therefore released first. A wait that merely runs out is not counted.
            response.stream = [](HTTPResponseChannel& channel) {
                HTTPHeaderFields fields;
                fields.set("Content-Length", "100");
                channel.sendHead(200, fields);
                channel.sendBody("begun");
                bool gone = false;
                auto watch = channel.watchClient([&] { gone = true; });
                RunLoop::current()->runUntil([&] { return gone; }, 30);
                if (gone) ++clientsGone;
            };
            return response;
        }
        return std::nullopt;
    }

  private:
    int number_ = 0;
};

class HTTPServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handlersMade = 0;
        clientsGone = 0;
        ASSERT_TRUE(server_.start());
        ASSERT_GT(server_.port(), 0);
    }
    HTTPServer server_{[] { return std::make_unique<TestConnection>(); }};
};

TEST_F(HTTPServerTest, AnswersRequestsOfOneConnectionInTurnWithOneHandler) {
    UniqueFd client = connectTo("127.0.0.1", server_.port());
    ASSERT_TRUE(client);
    // Three requests go out in one write, so the server must find where each ends: the four body
    // bytes of the POST belong to it and not to the next request line.
    sendText(client.get(), "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
                           "POST /hello HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"
                           "GET /nothing HTTP/1.1\r\n\r\n");
    // Three blank lines end three heads; the last answer has no body, so everything has arrived by
    // then.
    std::string got = readUntil(client.get(), "\r\n\r\n", 3);
    // The length is that of "hello 1 GET ": 5 letters, a space, the digit, a space, 3 letters and
    // the space before the empty request body make 12.
    EXPECT_NE(got.find("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\n"
                       "hello 1 GET "),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("hello 1 POST body"), std::string::npos) << got;
    EXPECT_NE(got.find("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), std::string::npos)
        << got;
    // A second connection has a handler of its own.
    UniqueFd second = connectTo("127.0.0.1", server_.port());
    // Asking for close makes the server end the connection, without which reading to the end would
    // wait on keep-alive.
    sendText(second.get(), "GET /hello HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(readToEnd(second.get()).find("hello 2 GET"), std::string::npos);
}

TEST_F(HTTPServerTest, AStreamWithoutLengthEndsWithTheConnection) {
    UniqueFd client = connectTo("127.0.0.1", server_.port());
    sendText(client.get(), "GET /stream HTTP/1.1\r\n\r\n");
    std::string got = readToEnd(client.get());
    EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "part one,part two");
}

TEST_F(HTTPServerTest, ABrokenRequestGets400AndTheConnectionCloses) {
    // In turn: no target, a target without a leading slash, a field line without a colon, a length
    // that is no number. Each needs a new connection because the server closes the last one.
    for (const std::string request :
         {"NONSENSE\r\n\r\n", "GET nopath HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nNo colon\r\n\r\n",
          "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n"}) {
        UniqueFd client = connectTo("127.0.0.1", server_.port());
        sendText(client.get(), request);
        EXPECT_EQ(readToEnd(client.get()).substr(0, 24), "HTTP/1.1 400 Bad Request") << request;
    }
}

TEST_F(HTTPServerTest, ListensOnlyOn127001) {
    EXPECT_FALSE(connectTo("127.0.0.2", server_.port()));
    HTTPServer second([] { return std::make_unique<TestConnection>(); });
    std::optional<Error> error;
    EXPECT_FALSE(second.start(server_.port(), &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("cannot bind"), std::string::npos);
}

TEST_F(HTTPServerTest, AStreamingHandlerHearsWhenTheClientGoesAndWhenTheServerStops) {
    {
        UniqueFd client = connectTo("127.0.0.1", server_.port());
        sendText(client.get(), "GET /wait HTTP/1.1\r\n\r\n");
        // Once "begun" has arrived the handler is inside its stream function, so closing the
        // socket at the end of this scope reaches a running answer.
        readUntil(client.get(), "begun");
    }
    UniqueFd held = connectTo("127.0.0.1", server_.port());
    sendText(held.get(), "GET /wait HTTP/1.1\r\n\r\n");
    readUntil(held.get(), "begun");
    server_.stop();  // returns once every handler has returned
    // One handler ended because its client closed, the other because the server stopped while its
    // client was still connected.
    EXPECT_EQ(clientsGone, 2);
    EXPECT_FALSE(server_.isRunning());
    EXPECT_EQ(server_.port(), 0);
    EXPECT_FALSE(connectTo("127.0.0.1", server_.port()));
}

}  // namespace
}  // namespace kit
