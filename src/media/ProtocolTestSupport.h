#pragma once

// A test fixture whose loads go through the app's URL protocol and an in-process SOCKS server
// that knows the given host names (all on 127.0.0.1), with "javascript" 1 and a fresh cache and
// sandbox. Tests only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/foundation/TemporarySandbox.h"
#include "kit/net/LoopbackServerTestSupport.h"

namespace tavrin::test {

class ProtocolThroughSocksTest : public ::testing::Test {
  protected:
    explicit ProtocolThroughSocksTest(std::vector<std::string> hostNames)
        : socks_(std::move(hostNames)) {}
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    kit::test::TemporarySandbox sandbox_;
    kit::test::LoopbackSocksServer socks_;
};

// `input` gzip-coded, as a server's "Content-Encoding: gzip" body.
std::string gzipCoded(const std::string& input);

}  // namespace tavrin::test
