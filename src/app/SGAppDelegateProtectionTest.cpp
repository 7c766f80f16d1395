#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/SGAppDelegate.h"
#include "kit/device/Application.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/Thread.h"

namespace tavrin {
namespace {

constexpr const char* kUnlessOpen = kit::NSFileProtectionCompleteUnlessOpen;

class SGAppDelegateProtectionTest : public ::testing::Test {
  protected:
    void SetUp() override { kit::Application::resetShared(); }
    void TearDown() override {
        delegate_.reset();
        kit::Application::resetShared();
    }

    // A file below the Library, with a protection class unless none.
    std::string file(const std::string& relative,
                     std::optional<std::string> protection = kit::NSFileProtectionNone) const {
        const std::string path = kit::Sandbox::libraryDirectory() + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << relative;
        if (protection) files_->setProtection(*protection, path);
        return path;
    }
    std::optional<std::string> protection(const std::string& path) const {
        return files_->protectionOfItemAtPath(path);
    }

    kit::test::TemporarySandbox sandbox_;
    kit::test::TemporarySandbox outside_;  // another directory, made after the app's own
    std::shared_ptr<kit::FileManager> files_ = kit::FileManager::defaultManager();
    std::shared_ptr<SGAppDelegate> delegate_ = std::make_shared<SGAppDelegate>();
};

TEST_F(SGAppDelegateProtectionTest, EveryEntryBelowTheDirectoryIsProtectedAndNothingOutside) {
    // The outer sandbox is the app's; the file outside lies in the other one.
    const std::string elsewhere = outside_.path() + "/elsewhere.txt";
    std::ofstream(elsewhere) << "not the app's";
    files_->setProtection(kit::NSFileProtectionNone, elsewhere);
    const std::string library = sandbox_.path() + "/Library";
    kit::Sandbox::setHome(sandbox_.path(), nullptr);

    const std::string nested = file("Deep/er/still/nested.txt");
    const std::string plain = file("plain.txt", std::nullopt);
    const std::string done = file("done.txt", kit::NSFileProtectionCompleteUnlessOpen);
    const std::string complete = file("Deep/complete.txt", kit::NSFileProtectionComplete);
    const std::string link = library + "/Deep/link";
    std::filesystem::create_symlink(elsewhere, link);
    const std::string linkedFolder = library + "/folderLink";
    std::filesystem::create_symlink(outside_.path(), linkedFolder);

    kit::Error error(kit::kCocoaErrorDomain, 0);
    EXPECT_TRUE(delegate_->upgradeFilesInDirectory(library, &error));
    for (const auto& path : {nested, plain, done, complete, library + "/Deep",
                             library + "/Deep/er/still", link, linkedFolder}) {
        EXPECT_EQ(protection(path), std::string(kUnlessOpen)) << path;
    }
    EXPECT_EQ(protection(elsewhere), std::string(kit::NSFileProtectionNone))
        << "a link is never followed";
    EXPECT_EQ(error.code(), 0) << "no failure, no error";
}

TEST_F(SGAppDelegateProtectionTest, AnEntryThatCannotChangeIsReportedAndTheOthersChange) {
    kit::Sandbox::setHome(sandbox_.path(), nullptr);
    const std::string library = kit::Sandbox::libraryDirectory();
    const std::string before = file("a.txt");
    // A named pipe takes no attributes of the user's.
    const std::string pipe = library + "/b.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string after = file("c/d.txt");

    kit::Error error(kit::kCocoaErrorDomain, 0);
    EXPECT_FALSE(delegate_->upgradeFilesInDirectory(library, &error));
    EXPECT_NE(error.localizedDescription().find("b.fifo"), std::string::npos)
        << error.localizedDescription();
    EXPECT_EQ(protection(before), std::string(kUnlessOpen));
    EXPECT_EQ(protection(after), std::string(kUnlessOpen));
    EXPECT_FALSE(protection(pipe).has_value());
    EXPECT_FALSE(delegate_->upgradeFilesInDirectory(library, nullptr)) << "no error asked for";

    // Nothing to walk: success.
    EXPECT_TRUE(delegate_->upgradeFilesInDirectory(library + "/absent", &error));
    std::filesystem::create_directories(library + "/empty");
    EXPECT_TRUE(delegate_->upgradeFilesInDirectory(library + "/empty", &error));
}

TEST_F(SGAppDelegateProtectionTest, ProtectedDataStartsThePassOnAThreadOfItsOwn) {
    kit::Sandbox::setHome(sandbox_.path(), nullptr);
    const std::string inLibrary = file("Cookies/jar");
    const std::string inCaches = file("Caches/torrc");
    const std::string inPrefs = file("PreferencePanes/pane");
    auto& app = kit::Application::shared();
    app.setDelegate(delegate_);

    kit::test::LogCapture log;
    app.protectedDataDidBecomeAvailable();
    auto thread = delegate_->protectionThread();
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->name(), "Upgrading files");
    thread->join();
    EXPECT_TRUE(log.contains("Upgrading files"));
    for (const auto& path : {inLibrary, inCaches, inPrefs}) {
        EXPECT_EQ(protection(path), std::string(kUnlessOpen)) << path;
    }
}

}  // namespace
}  // namespace tavrin
