#include "tor/TorControlReplyReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

std::vector<std::string> readAll(TorControlReplyReader& reader) {
    std::vector<std::string> replies;
    while (auto reply = reader.nextReply()) replies.push_back(*reply);
    return replies;
}

struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> replies;
};

const std::string kBootstrap =
    "250-status/bootstrap-phase=NOTICE BOOTSTRAP PROGRESS=14 TAG=handshake "
    "SUMMARY=\"Handshaking with a relay\"\r\n250 OK\r\n";
const std::string kOrconnBlock =
    "250+orconn-status=\r\n$AAAA~auth0 CONNECTED\r\n$BBBB~auth1 LAUNCHED\r\n.\r\n250 OK\r\n";

TEST(TorControlReplyReaderTest, CutsStreamIntoWholeReplies) {
    const std::vector<Case> cases = {
        {"single line", "250 OK\r\n", {"250 OK\r\n"}},
        {"continued lines", kBootstrap, {kBootstrap}},
        {"data block", kOrconnBlock, {kOrconnBlock}},
        {"empty single-line value",
         "250-orconn-status=\r\n250 OK\r\n",
         {"250-orconn-status=\r\n250 OK\r\n"}},
        {"two replies in one piece", "250 OK\r\n" + kBootstrap, {"250 OK\r\n", kBootstrap}},
        {"a final-looking line inside a data block",
         "250+x=\r\n250 OK\r\n.\r\n250 OK\r\n",
         {"250+x=\r\n250 OK\r\n.\r\n250 OK\r\n"}},
        {"bare line feeds", "250-a=1\n250 OK\n", {"250-a=1\n250 OK\n"}},
        {"refusal",
         "515 Authentication failed: Wrong length on authentication cookie.\r\n",
         {"515 Authentication failed: Wrong length on authentication cookie.\r\n"}},
        {"a line that is not the protocol ends its reply",
         "hello\n250 OK\r\n",
         {"hello\n", "250 OK\r\n"}},
        {"unfinished reply is held back", "250-orconn-status=\r\n", {}},
        {"unfinished data block is held back", "250+orconn-status=\r\n$AAAA CONNECTED\r\n", {}},
    };
    for (const auto& c : cases) {
        TorControlReplyReader reader;
        reader.append(c.stream);
        EXPECT_EQ(readAll(reader), c.replies) << c.name;
    }
}

TEST(TorControlReplyReaderTest, ReplySplitAnywhereByTcpComesOutWhole) {
    const std::string stream = kOrconnBlock + kBootstrap + "250 OK\r\n";
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        TorControlReplyReader reader;
        std::vector<std::string> replies;
        reader.append(stream.substr(0, cut));
        for (auto& r : readAll(reader)) replies.push_back(r);
        reader.append(stream.substr(cut));
        for (auto& r : readAll(reader)) replies.push_back(r);
        EXPECT_EQ(replies, (std::vector<std::string>{kOrconnBlock, kBootstrap, "250 OK\r\n"}))
            << "cut at " << cut;
        EXPECT_TRUE(reader.empty());
    }
}

TEST(TorControlReplyReaderTest, ResetDropsPartialReply) {
    TorControlReplyReader reader;
    reader.append("250-orconn-st");
    reader.reset();
    reader.append("250 OK\r\n");
    EXPECT_EQ(readAll(reader), std::vector<std::string>{"250 OK\r\n"});
}

}  // namespace
}  // namespace tavrin
