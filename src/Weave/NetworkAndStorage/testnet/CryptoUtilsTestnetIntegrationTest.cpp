// One version-5 sign-in against the local storage fake through a real in-process tor on the
// private test network: the fake serves plain http on 127.0.0.1 (a loopback host, so the fetcher
// allows it), and the test network's exit reaches it.
//
// Run as the command of tools/testnet/testnet.sh (CTest does so), inside a network namespace whose
// only interface is loopback, which provides the network's client torrc lines in $TESTNET_TORRC.
// tor can run only once per process, so this binary holds one test.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "browser/FakeServiceTestSupport.h"
#include "browser/testnet/TestnetBrowserSupport.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/security/Keychain.h"
#include "tor/testnet/TestnetTestSupport.h"

namespace tavrin {
namespace {

TEST(CryptoUtilsTestnetIntegrationTest, AVersionFiveSignInThroughTor) {
    const char* network = std::getenv("TESTNET_DIR");
    const char* torrcLines = std::getenv("TESTNET_TORRC");
    ASSERT_TRUE(network && torrcLines) << "run through tools/testnet/testnet.sh DIR -- ...";
    const std::string home = std::string(network) + "/sync-app";
    ASSERT_TRUE(test::installTestnetHome(home, torrcLines));
    kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
    Riruzoze::forgetPathTable();

    auto delegate = std::make_shared<test::RecordingTorAppDelegate>();
    auto controller = test::startTorForTheProtocol(delegate);
    ASSERT_TRUE(controller);

    const std::string scenario = home + "/scenario.json";
    std::ofstream(scenario) << kit::JSON::serialize(
                                   kit::Value::dictionary(
                                       {{"name", "testnet"},
                                        {"user", "sync-user"},
                                        {"password", "pass-over-tor"},
                                        {"syncKeyHex", "c71aa7cbd8b82a8ff6eda55c39479fd2"}}))
                                   .value();
    test::FakeService fake("sync_storage.py", home + "/requests.jsonl",
                           {"--scenario-file", scenario});
    ASSERT_TRUE(fake.isRunning()) << fake.failure();
    auto defaults = kit::UserDefaults::standard();
    defaults->setBool(true, kUseCustomServerKey);
    defaults->setObject("http://127.0.0.1:" + std::to_string(fake.port()) + "/",
                        kCustomServerURLKey);

    std::shared_ptr<CryptoUtils> account;
    std::string failure;
    std::atomic<bool> done = false;
    auto thread = std::make_shared<kit::Thread>([&] {
        try {
            account = CryptoUtils::initWithAccountName("sync-user", "pass-over-tor",
                                                       "y4nkps6yxavi75xnuv9dsr472i");
        } catch (const kit::NamedException& e) {
            failure = e.what();
        }
        done = true;
    });
    thread->start();
    ASSERT_TRUE(kit::RunLoop::main()->runUntil([&] { return done.load(); }, 120));
    thread->join();
    ASSERT_TRUE(account) << failure;
    EXPECT_EQ(account->storageVersion(), 5);
    EXPECT_TRUE(kit::Keychain::standard()->genericPassword(kDefaultAESKeyItem));
    auto requests = fake.loggedRequests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests.back()["method"], kit::Value("PUT"));
}

}  // namespace
}  // namespace tavrin

int main(int argc, char** argv) {
    tavrin::test::runTestsAndExit(argc, argv);
}
