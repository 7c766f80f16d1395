// One whole pairing through a real in-process tor on the private test network: the client
// reaches the fake pairing service on 127.0.0.1 over TLS through tor's exit, and the fake's own
// sender hands over the credentials.
//
// Run as the command of tools/testnet/testnet.sh (CTest does so), inside a network namespace whose
// only interface is loopback, which provides the network's client torrc lines in $TESTNET_TORRC.
// tor can run only once per process, so this binary holds one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "Weave/jpake/JPAKEClient.h"
#include "Weave/jpake/JPAKEReporter.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/testnet/TestnetBrowserSupport.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/security/TestCertificates.h"
#include "kit/security/TrustedCAScope.h"
#include "settings/UserDefaultKeys.h"
#include "tor/RecordingTorBrowserContainer.h"
#include "tor/testnet/TestnetTestSupport.h"

namespace tavrin {
namespace {

class Recorder : public JPAKEClientDelegate {
  public:
    void clientDidGenerateSecret(JPAKEClient&, const std::string& c) override { code = c; }
    void clientDidFailWithError(JPAKEClient&, const kit::Error& e) override { error = e; }
    void clientDidReceivePayload(JPAKEClient&, const kit::Value& p) override { payload = p; }
    void clientDidCancel(JPAKEClient&) override { cancelled = true; }

    std::string code;
    std::optional<kit::Error> error;
    kit::Value payload;
    bool cancelled = false;
};

TEST(JPAKEClientTestnetIntegrationTest, PairsThroughTor) {
    const char* network = std::getenv("TESTNET_DIR");
    const char* torrcLines = std::getenv("TESTNET_TORRC");
    ASSERT_TRUE(network && torrcLines) << "run through tools/testnet/testnet.sh DIR -- ...";
    const std::string directory = std::string(network) + "/pairing";
    ASSERT_TRUE(test::installTestnetHome(directory + "/home", torrcLines));

    // The fake serves TLS under a certificate for its address, from the run's own CA.
    kit::test::TestCertificates certificates;
    kit::test::TrustedCAScope trusted(certificates.ca(), "tavrin-pairing-testnet-ca-");
    certificates.server({"127.0.0.1"}).write(directory, "pairing");
    const kit::Value credentials = kit::Value::dictionary({{"account", "tor@example.test"},
                                                           {"password", "through tor"},
                                                           {"synckey", "c-defgh-ijkmn-pqrst-uvwxy-z2345"},
                                                           {"serverURL", ""}});
    std::ofstream(directory + "/scenario.json")
        << kit::JSON::serialize(kit::Value::dictionary({{"name", "pair"}, {"credentials", credentials}}))
               .value();
    test::FakeService service("pairing.py", directory + "/requests.jsonl",
                              {"--cert", directory + "/pairing.crt", "--key",
                               directory + "/pairing.key", "--scenario-file",
                               directory + "/scenario.json"});
    ASSERT_TRUE(service.isRunning()) << service.failure();

    auto delegate = std::make_shared<test::RecordingTorAppDelegate>();
    auto controller = test::startTorForTheProtocol(delegate);
    ASSERT_TRUE(controller);
    kit::UserDefaults::standard()->setBool(true, kValidateSSLCertKey);

    const auto server =
        *kit::URL::URLWithString("https://127.0.0.1:" + std::to_string(service.port()) + "/");
    Recorder recorder;
    JPAKEClient client(server, &recorder, std::make_shared<JPAKEReporter>(server));
    // No waiting on the clock here: each poll follows the answer before it.
    client.setPollDelay(0);
    client.setPollInterval(0);
    client.start();
    ASSERT_TRUE(kit::RunLoop::main()->runUntil([&] { return !recorder.code.empty() || recorder.error; },
                                               120))
        << "no code";
    ASSERT_FALSE(recorder.error) << recorder.error->localizedDescription();
    ASSERT_TRUE(service.writeLine("code " + recorder.code));
    ASSERT_TRUE(kit::RunLoop::main()->runUntil(
        [&] { return !recorder.payload.isNull() || recorder.error.has_value(); }, 120));
    ASSERT_FALSE(recorder.error) << recorder.error->domain() << " " << recorder.error->code() << " "
                                 << recorder.error->localizedDescription();
    EXPECT_EQ(recorder.payload, credentials);
    EXPECT_FALSE(recorder.cancelled);
    // Every request reached the fake through tor's exit, which connects from 127.0.0.1 too: the
    // proof that nothing went around tor is the SOCKS port the protocol was pointed at, and
    // that the namespace has nothing but loopback.
    EXPECT_EQ(service.loggedRequests().size(), 7u);
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
    tavrin::test::runTestsAndExit(argc, argv);
}
