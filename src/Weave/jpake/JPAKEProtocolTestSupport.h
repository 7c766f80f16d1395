#pragma once

// The ground the pairing tests stand on: the URL protocol registered and pointed at an
// in-process SOCKS server that knows "pairing.test" and "other.test" (and "sync.test" and
// "default.test", for the sign-in that follows a pairing), a test CA standing in for the system
// roots with a server certificate for "pairing.test", the certificate check on, and the manual
// clock. Header-only, tests only; main thread.

#include <gtest/gtest.h>

#include "browser/ProtocolThroughSocksTestSupport.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/HTTPRequest.h"
#include "kit/net/LoopbackServerTestSupport.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin::test {

class JPAKEProtocolTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ProtocolThroughSocks::registerProtocol(); }
    static void TearDownTestSuite() {
        ProtocolThroughSocks::unregisterProtocol();
        // A client's start switches the HTTP client's indicator off for the process.
        kit::HTTPRequest::setShouldUpdateNetworkActivityIndicator(true);
    }
    void SetUp() override {
        ProtocolThroughSocks::useSocksPort(socks_.port());
        SettingsFile::save(kit::Value::dictionary({{"cookies", 1}, {"pipelining", 1}}));
        kit::UserDefaults::standard()->setBool(true, kValidateSSLCertKey);
    }
    void TearDown() override { kit::test::drain(); }

    kit::test::TemporarySandbox sandbox_;
    kit::test::TestCertificates certificates_;
    kit::test::TrustedCAScope trusted_{certificates_.ca(), "tavrin-pairing-ca-"};
    kit::test::TestCertificate good_ = certificates_.server({"pairing.test"});
    kit::test::LoopbackSocksServer socks_{
        {"pairing.test", "other.test", "sync.test", "default.test"}};
    kit::test::ManualClockScope clock_;
};

}  // namespace tavrin::test
