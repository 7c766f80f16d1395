// The parts of the sync account that need no server: the key derivation against the storage
// service's published vectors, the sync-key forms, the PKCS#8 parse, the path formatter and the
// path table's check, the kit's UUID, and the shared account's lifetime across threads.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/PathFormat.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveKeys.h"
#include "Weave/NetworkAndStorage/SyncCrypto.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/security/KeyDerivation.h"
#include "kit/security/Keychain.h"
#include "kit/security/UUID.h"

namespace tavrin {
namespace {

// Unwraps the result unchecked, so pass only well-formed hex literals.
kit::Data hex(std::string_view text) {
    return *kit::Data::fromHex(text);
}

// The example of the storage service's documentation of format 5 ("Sync Key Bundle").
TEST(WeaveKeysTest, MatchesThePublishedSyncKeyBundle) {
    kit::Data syncKey = hex("c71aa7cbd8b82a8ff6eda55c39479fd2");
    // The 26 characters of five bits each hold 130 bits, two more than the 128 of the 16-byte key,
    // so the decoder has to drop the spare bits.
    EXPECT_EQ(userfriendlyBase32Decoding("y4nkps6yxavi75xnuv9dsr472i"), syncKey);
    auto keys = WeaveKeys::initWithMasterKey(syncKey, "johndoe@example.com");
    // Stops the test here on nil, since the lines below dereference the keys.
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->cryptoKey().hex(),
              "8d0765430ea0d9dbd53c536c6c5c4cb639c093075ef2bd77cd30cf485138b905");
    EXPECT_EQ(keys->hmacKey().hex(),
              "bf9e48ac50a2fcc400ae4d30a58dc6a83a7720c32f58c60fd9d02db16e406216");
}

// Checks which typed texts count as a sync key and which as a passphrase, and what is stored for
// each. A key has 26 characters, either plain or grouped 1-5-5-5-5-5 with dashes. Its dashes are
// dropped for storage but its letter case is kept, though both cases decode to the same bytes. The
// fifth case is one character short, so it is a passphrase and is stored with its dashes.
TEST(CryptoUtilsTest, SyncKeyFormsByVersion) {
    kit::Data key = hex("c71aa7cbd8b82a8ff6eda55c39479fd2");
    struct Case {
        std::string typed;
        std::optional<kit::Data> bytes;  // nil: a passphrase
        std::string stored;
    };
    const Case cases[] = {
        {"y4nkps6yxavi75xnuv9dsr472i", key, "y4nkps6yxavi75xnuv9dsr472i"},
        {"Y4NKPS6YXAVI75XNUV9DSR472I", key, "Y4NKPS6YXAVI75XNUV9DSR472I"},
        {"y-4nkps-6yxav-i75xn-uv9ds-r472i", key, "y4nkps6yxavi75xnuv9dsr472i"},
        {"Y-4NKPS-6YXAV-I75XN-UV9DS-R472I", key, "Y4NKPS6YXAVI75XNUV9DSR472I"},
        {"y-4nkps-6yxav-i75xn-uv9ds-r472", std::nullopt, "y-4nkps-6yxav-i75xn-uv9ds-r472"},
        {"correct horse battery staple", std::nullopt, "correct horse battery staple"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto bytes = CryptoUtils::version5KeyData(c.typed, "the-sync-id");
        ASSERT_TRUE(bytes);
        // The argument of value_or is evaluated for each case, so the passphrase derivation must
        // give a value even for texts that are keys.
        EXPECT_EQ(*bytes, c.bytes.value_or(*weaveKeyDataFromPassphrase(c.typed, "the-sync-id")));
        EXPECT_EQ(CryptoUtils::version5StoredKey(c.typed), c.stored);
    }
    // Dashes are dropped only from the 5-5-5-5 grouping. The second text is also 23 characters
    // long, but its first dash comes after four letters, so it stays as typed; length alone does
    // not decide.
    const std::pair<const char*, const char*> legacy[] = {
        {"abcde-fghij-klmno-pqrst", "abcdefghijklmnopqrst"},
        {"abcd-efghij-klmno-pqrst", "abcd-efghij-klmno-pqrst"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
    };
    for (const auto& [typed, used] : legacy) EXPECT_EQ(CryptoUtils::legacySyncKey(typed), used);
}

// The parser expects an octet-string tag at offset 22, then a length, then the key. The helper
// puts 22 filler bytes in front, so each tail begins exactly at that offset.
TEST(CryptoUtilsTest, PKCS8BlobsAreUnwrappedByTheirOffsets) {
    auto blob = [](std::vector<std::uint8_t> tail) {
        std::vector<std::uint8_t> bytes(22, 0x30);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return kit::Data(bytes);
    };
    std::vector<std::uint8_t> run(300, 0xab);
    // This is the DER long form: 0x82 announces two length bytes, and 0x01 0x2c is 256 + 44 = 300,
    // the size of the run. Changing the run's size means changing these bytes too.
    std::vector<std::uint8_t> long82 = {0x04, 0x82, 0x01, 0x2c};
    long82.insert(long82.end(), run.begin(), run.end());
    struct Case {
        std::optional<kit::Data> blob;
        // Nil when the blob must be refused.
        std::optional<std::size_t> keyLength;
        // With nullptr the log is not checked at all; it does not mean that nothing may be logged.
        const char* logged;
    };
    // The refused tails cover a wrong tag, a short length of 4 with only 3 bytes after it, a long
    // form cut off after one of its two length bytes, and a claimed 300 bytes with 2 present.
    const Case cases[] = {
        {std::nullopt, std::nullopt, nullptr},
        {kit::Data(std::vector<std::uint8_t>(22, 0)), std::nullopt, nullptr},
        {blob({0x05, 0x01, 0x00}), std::nullopt, "No OCT tag found at offset 22 in RSA key!"},
        {blob({0x04, 0x03, 1, 2, 3}), 3, nullptr},
        {blob({0x04, 0x04, 1, 2, 3}), std::nullopt, "rsa key longer than buffer"},
        {blob(long82), 300, nullptr},
        {blob({0x04, 0x82, 0x01}), std::nullopt, "rsa length field longer than buffer"},
        {blob({0x04, 0x82, 0x01, 0x2c, 1, 2}), std::nullopt, "rsa key longer than buffer"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        kit::test::LogCapture log;
        auto key = CryptoUtils::rsaKeyFromPKCS8(cases[i].blob);
        ASSERT_EQ(key.has_value(), cases[i].keyLength.has_value());
        if (key) {
            EXPECT_EQ(key->length(), *cases[i].keyLength);
        }
        if (cases[i].logged) {
            EXPECT_TRUE(log.contains(cases[i].logged));
        }
    }
    // The table compares lengths only; this compares the bytes, which shows that the key begins
    // right after the four header bytes.
    auto key = CryptoUtils::rsaKeyFromPKCS8(blob(long82));
    EXPECT_EQ(*key, kit::Data(run));
}

// The salt has four characters but five bytes in UTF-8, because its second letter takes two. The
// expected key is derived from those bytes directly, so a salt converted to another encoding would
// give a different result. The 128 bits of the derived key need 26 base32 characters.
TEST(CryptoUtilsTest, ASyncKeyFromAPassphraseUsesTheSaltsBytes) {
    auto key = kit::KeyDerivation::pbkdf2SHA1(kit::Data(std::string_view("pass")),
                                              kit::Data(std::string_view("s\xc3\xa4lt")), 4096, 16);
    EXPECT_EQ(CryptoUtils::deriveSyncKeyFromPassphrase("pass", "s\xc3\xa4lt"),
              userfriendlyBase32Encoding(*key).substr(0, 26));
}

TEST(PathFormatTest, FillsOnlyTheFourConversions) {
    using A = PathFormat::Argument;
    struct Case {
        const char* format;
        std::vector<A> arguments;
        // Nil when the format or its arguments must be refused.
        std::optional<std::string> result;
    };
    // The first case shows that an argument is inserted as it is: the "%s" inside it is not filled
    // again. The refusals cover too few arguments, one of the wrong type, one too many,
    // unsupported conversions, a field width, a three-digit precision and a lone percent sign at
    // the end.
    const Case cases[] = {
        {"clients/%s", {A(std::string("ab%sc"))}, "clients/ab%sc"},
        {"bookmarks?full=1&newer=%.2f", {A(1234.5678)}, "bookmarks?full=1&newer=1234.57"},
        {"history?limit=%d", {A(2000)}, "history?limit=2000"},
        {"100%% %f", {A(0.5)}, "100% 0.500000"},
        {"meta/global", {}, "meta/global"},
        {"clients/%s", {}, std::nullopt},
        {"clients/%s", {A(3)}, std::nullopt},
        {"meta/global", {A(3)}, std::nullopt},
        {"%n", {A(3)}, std::nullopt},
        {"%x", {A(3)}, std::nullopt},
        {"%10s", {A(std::string("x"))}, std::nullopt},
        {"%.123f", {A(1.0)}, std::nullopt},
        {"trailing %", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(PathFormat::format(c.format, c.arguments), c.result);
    }
    // One %s, one %d and one %.2f are counted; the literal %% adds to none of the counts.
    EXPECT_EQ(PathFormat::check("a%sb%dc%.2f%%"), (PathFormat::Conversions{1, 1, 1}));
    EXPECT_EQ(PathFormat::check("a%p"), std::nullopt);
}

// The main bundle and the loaded path table outlive a single test, so TearDown resets both;
// otherwise a later test would read the paths left behind here.
class PathTableTest : public ::testing::Test {
  protected:
    void TearDown() override {
        kit::Bundle::resetMainBundle();
        Riruzoze::forgetPathTable();
    }
    // A bundle whose table is `table`.
    void useTable(const kit::Value& table) {
        std::string bundle = sandbox_.path() + "/bundle";
        std::filesystem::create_directories(bundle);
        // The write gives a true value on failure, hence ASSERT_FALSE. A failed assertion leaves
        // only this helper, and the calling test goes on.
        ASSERT_FALSE(kit::PropertyList::write(table, bundle + "/NetworkPaths.plist"));
        kit::Bundle::setMainBundlePath(bundle);
        // The table must be forgotten after the bundle is switched, or one loaded earlier would
        // still answer.
        Riruzoze::forgetPathTable();
    }
    kit::test::TemporarySandbox sandbox_;
};

// getURIForKey gives nil for a missing key and for a value of the wrong form, so one check per key
// covers both.
TEST_F(PathTableTest, TheBundleTableHoldsEveryKeyInItsForm) {
    kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
    Riruzoze::forgetPathTable();
    for (const char* key : {kNodeQueryBaseURLPath, kNodeQuerySuffixPath, kMetaGlobalPath, kKeysPath,
                            kPrivateKeyPath, kPublicKeyPath, kClientPath, kClientSymkeyPath,
                            kTabsPath, kBookmarksUpdatePath, kHistoryIncrementalUpdatePath,
                            kHistoryFullRefreshPath, kTOSURLPath, kPPURLPath, kEmailSubmitPath}) {
        EXPECT_TRUE(Riruzoze::getURIForKey(key)) << key;
    }
    EXPECT_EQ(Riruzoze::getURIForKey(kNodeQuerySuffixPath), "user/1.0/%s/node/weave");
    EXPECT_EQ(Riruzoze::getURIForKey("No Such Key"), std::nullopt);
}

TEST_F(PathTableTest, AValueOfTheWrongFormIsLoggedAndMissing) {
    kit::test::LogCapture log;
    // Each bad entry breaks its form in its own way, such as two %s where one belongs, %d in place
    // of %s, or a number in place of a string. The incremental history path and the keys path are
    // correct, which shows that a bad entry does not spoil its neighbours.
    useTable(kit::Value::dictionary({
        {kNodeQuerySuffixPath, "user/%s/%s"},
        {kClientPath, "clients/%d"},
        {kBookmarksUpdatePath, "bookmarks?newer=%s"},
        {kHistoryIncrementalUpdatePath, "history?newer=%.2f"},
        {kHistoryFullRefreshPath, "history?limit=%f"},
        {kMetaGlobalPath, "meta/%s"},
        {kKeysPath, "crypto/keys"},
        {kTabsPath, 3},
    }));
    for (const char* key : {kNodeQuerySuffixPath, kClientPath, kBookmarksUpdatePath,
                            kHistoryFullRefreshPath, kMetaGlobalPath, kTabsPath}) {
        EXPECT_EQ(Riruzoze::getURIForKey(key), std::nullopt) << key;
        EXPECT_TRUE(log.contains(std::string("Ignoring the sync path \"") + key)) << key;
    }
    EXPECT_EQ(Riruzoze::getURIForKey(kHistoryIncrementalUpdatePath), "history?newer=%.2f");
    EXPECT_EQ(Riruzoze::getURIForKey(kKeysPath), "crypto/keys");
}

TEST_F(PathTableTest, AnUnreadableTableIsLoggedAndReadAgainLater) {
    std::string bundle = sandbox_.path() + "/broken";
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle + "/NetworkPaths.plist") << "not a property list";
    kit::Bundle::setMainBundlePath(bundle);
    Riruzoze::forgetPathTable();
    {
        kit::test::LogCapture log;
        EXPECT_EQ(Riruzoze::getURIForKey(kKeysPath), std::nullopt);
        EXPECT_FALSE(log.lines().empty());
    }
    // The table is deliberately not forgotten before the second read: the test shows that a failed
    // load is not remembered.
    kit::PropertyList::write(kit::Value::dictionary({{kKeysPath, "crypto/keys"}}),
                             bundle + "/NetworkPaths.plist");
    EXPECT_EQ(Riruzoze::getURIForKey(kKeysPath), "crypto/keys");
}

TEST_F(PathTableTest, TwoFirstReadersGetOneTable) {
    kit::Bundle::setMainBundlePath(TAVRIN_BUNDLE_DIR);
    // Drops a table loaded by an earlier test, so that both threads really race for the first
    // load.
    Riruzoze::forgetPathTable();
    std::optional<std::string> first, second;
    std::thread a([&] { first = Riruzoze::getURIForKey(kKeysPath); });
    std::thread b([&] { second = Riruzoze::getURIForKey(kKeysPath); });
    // Both joins must come before the results are read, since the threads write them without a
    // lock.
    a.join();
    b.join();
    EXPECT_EQ(first, "crypto/keys");
    EXPECT_EQ(second, "crypto/keys");
}

TEST(FetcherTest, OnionAndLoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "abcdefghijklmnop.onion",
                             "x.y.ONION", "sync.onion."}) {
        EXPECT_TRUE(Fetcher::isOnionOrLoopbackHost(host)) << host;
    }
    for (const char* host : {"sync.example", "128.0.0.1", "onion.example", "localhost", "::2",
                             "10.0.0.1", "127.0.0.1.example"}) {
        EXPECT_FALSE(Fetcher::isOnionOrLoopbackHost(host)) << host;
    }
}

// Letter case must not matter, or one address typed in two ways would lead to two account names.
TEST(CryptoUtilsTest, EmailAddressesBecomeTheirHashedName) {
    std::string name = CryptoUtils::encodeEmailAddress("JohnDoe@Example.com");
    EXPECT_EQ(name, CryptoUtils::encodeEmailAddress("johndoe@example.com"));
    EXPECT_EQ(name.size(), 32u);
    EXPECT_EQ(name, kit::lowercase(name));
}

TEST(UUIDTest, VersionFourInUpperCase) {
    std::string a = kit::UUID::string();
    std::string b = kit::UUID::string();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    // The fixed 4 is the version digit, and [89AB] holds the variant bits, whose top two are
    // binary 10.
    EXPECT_TRUE(*kit::matchesRegex(
        a, "^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
}

// The length stays 36 without a dash because each dash is replaced and not removed. The second
// call must return the stored id; only deleting the file brings a new one.
TEST(CryptoUtilsTest, TheClientIDIsKeptInLibraryAndRemadeWhenDeleted) {
    kit::test::TemporarySandbox sandbox;
    std::string id = CryptoUtils::UUID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find('-'), std::string::npos);
    EXPECT_EQ(CryptoUtils::UUID(), id);
    std::filesystem::remove(kit::Sandbox::libraryDirectory() + "/uuid");
    std::string fresh = CryptoUtils::UUID();
    EXPECT_NE(fresh, id);
    EXPECT_EQ(fresh.size(), 36u);
}

TEST(CryptoUtilsTest, DeletingKeysThatAreNotThereIsLogged) {
    kit::test::TemporarySandbox sandbox;
    kit::test::LogCapture log;
    CryptoUtils::deletePrivateKeys();
    EXPECT_TRUE(log.contains("unable to delete private key, already deleted"));
}

TEST(CryptoUtilsTest, ANilArgumentGivesNilAndTheReason) {
    kit::test::TemporarySandbox sandbox;
    EXPECT_EQ(CryptoUtils::initWithAccountName(std::nullopt, "p", "k"), nullptr);
    // Read right after the first call, before the later ones can set a reason of their own.
    EXPECT_EQ(CryptoUtils::errorReason(),
              "Crypto initialization failed: username or password was empty");
    EXPECT_EQ(CryptoUtils::initWithAccountName("a", std::nullopt, "k"), nullptr);
    EXPECT_EQ(CryptoUtils::initWithAccountName("a", "p", std::nullopt), nullptr);
}

// The shared account outlives a discard while another thread still works with it.
TEST(CryptoUtilsTest, DiscardingWhileAnotherThreadUsesTheAccount) {
    kit::test::TemporarySandbox sandbox;
    // Repeated because the outcome depends on thread timing, which a single round would hardly
    // vary. Each round needs a new account, since the one before ended with none.
    for (int round = 0; round < 50; ++round) {
        CryptoUtils::assignManager(std::make_shared<CryptoUtils>(CryptoUtils::Passkey{}));
        // The two flags force the order: the thread takes its reference, the main thread discards
        // the shared one, and only then does the thread use the account.
        std::atomic<bool> holding{false};
        std::atomic<bool> discarded{false};
        std::thread user([&] {
            auto account = CryptoUtils::getManager();
            holding = true;
            while (!discarded) std::this_thread::yield();
            // Still alive: this thread holds its own reference.
            EXPECT_EQ(account->storageVersion(), 0);
            EXPECT_EQ(account->cluster(), "");
        });
        while (!holding) std::this_thread::yield();
        CryptoUtils::discardManager();
        discarded = true;
        // The thread refers to this round's local flags, so it must end before they go out of
        // scope.
        user.join();
        EXPECT_EQ(CryptoUtils::getManager(), nullptr);
    }
}

}  // namespace
}  // namespace tavrin
