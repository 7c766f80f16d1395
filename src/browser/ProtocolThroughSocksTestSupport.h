#pragma once

// For the test suites whose loads go through the app's own URL protocol to a SOCKS proxy of the
// test (an in-process server or microsocks) standing in for Tor's SOCKS port: the protocol
// registered (for a suite, or for one test) and taken away after it, and pointed at the proxy's
// port. A fixture calls `registerProtocol`/`unregisterProtocol` from its SetUpTestSuite and
// TearDownTestSuite and `useSocksPort` from its SetUp (or wherever the proxy changes).
// Header-only, tests only; main thread.

#include <cstdint>

#include "browser/SGHTTPURLProtocol.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/foundation/Value.h"
#include "kit/net/URLProtocol.h"
#include "settings/SettingsFile.h"
#include "settings/UserDefaultKeys.h"

namespace tavrin::test {

class ProtocolThroughSocks {
  public:
    // Registers the protocol with the URL-loading system; answers whether it took.
    static bool registerProtocol() { return registerURLProtocol(); }
    // Unregisters it and forgets the port: nothing of the suite's proxy outlives the tests.
    static void unregisterProtocol() {
        kit::URLProtocol::unregisterClass(SGHTTPURLProtocol::kClassName);
        SGHTTPURLProtocol::setTorSocksPortProvider({});
    }
    // Every load from now on goes through the SOCKS proxy on 127.0.0.1:`port`.
    static void useSocksPort(int port) {
        SGHTTPURLProtocol::setTorSocksPortProvider([port] { return std::uint64_t(port); });
    }
    // The same, for a suite whose server is a TLS service of the test (the sync fakes): the
    // browser settings the protocol reads (cookies kept, pipelining on) and certificate checks
    // on, so the service's test certificate is really checked.
    static void useSocksPortCheckingCertificates(int port) {
        useSocksPort(port);
        SettingsFile::save(kit::Value::dictionary({{"cookies", 1}, {"pipelining", 1}}));
        kit::UserDefaults::standard()->setBool(true, kValidateSSLCertKey);
    }
};

}  // namespace tavrin::test
