/*
 * Checks the logger from outside: a LogCapture alive during a test collects what KIT_LOG writes,
 * and logFunctionName is also called directly on sample signatures.
 */
#include "kit/foundation/Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace kit {
namespace {

struct Greeter {
    // The KIT_LOG call must stay on the line right below, because the expected "[Line n]" text is
    // built from this constant.
    static constexpr int kLogLine = __LINE__ + 1;
    void greet(int times) { KIT_LOG("Hello %d times: %s", times, "done"); }
};

TEST(LogTest, WritesFunctionLineAndMessage) {
    test::LogCapture capture;
    Greeter().greet(3);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "Greeter::greet [Line " + std::to_string(Greeter::kLogLine) +
                                      "] Hello 3 times: done");
    EXPECT_TRUE(capture.contains("Hello 3"));
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LogTest, ShortFunctionNames) {
    // In the vector case the spaces inside the angle brackets are at depth one or two and are
    // skipped, so the name starts at "a::B<int, char>::f", and keeping two components drops "a::".
    const std::pair<const char*, const char*> cases[] = {
        {"void tavrin::TorController::start(int)", "TorController::start"},
        {"static tavrin::Store* tavrin::Store::getStore()", "Store::getStore"},
        {"int main(int, char**)", "main"},
        {"void kit::{anonymous}::Greeter::greet(int)", "Greeter::greet"},
        {"void kit::{anonymous}::loadLocked(Table&)", "loadLocked"},
        {"std::vector<std::pair<int, int> > a::B<int, char>::f(std::map<int, int>) const",
         "B<int, char>::f"},
        {"foo", "foo"},
    };
    for (const auto& [pretty, expected] : cases) EXPECT_EQ(logFunctionName(pretty), expected);
}

TEST(LogTest, LinesFromThreadsStayWhole) {
    test::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) KIT_LOG("thread %d line %d", t, i);
        });
    }
    for (auto& thread : threads) thread.join();
    auto lines = capture.lines();
    // Four threads log 50 lines each, and all are joined before the read, so 200 entries are due.
    ASSERT_EQ(lines.size(), 200u);
    for (const auto& line : lines) EXPECT_NE(line.find("] thread "), std::string::npos) << line;
}

}  // namespace
}  // namespace kit
