// The album of saved pictures and the general pasteboard of the headless device.
#include "kit/ui/SavedPhotosAlbum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/Thread.h"
#include "kit/ui/Image.h"
#include "kit/ui/Pasteboard.h"

namespace kit {
namespace {

// Names in the album, sorted because a directory is listed in no fixed order. With the error code
// given, a missing directory yields an empty list instead of throwing.
std::vector<std::string> albumFiles() {
    std::vector<std::string> names;
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(SavedPhotosAlbum::directory(), code)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Saves once from the main thread and once from another; the different sizes, 4 by 3 and 2 by 2,
// show which picture went into which file.
TEST(SavedPhotosAlbumTest, EachPictureBecomesANewPNGFileAndTheCompletionRunsOnTheMainThread) {
    test::TemporarySandbox sandbox;
    EXPECT_EQ(SavedPhotosAlbum::directory(), sandbox.path() + "/Pictures");
    std::vector<std::optional<Error>> answers;
    std::vector<bool> onMain;
    // Needs no lock although two threads save: the completions that fill these vectors run on the
    // main thread only.
    const auto record = [&](const std::optional<Error>& error) {
        answers.push_back(error);
        onMain.push_back(isMainThread());
    };
    // This file is complete when the call returns, before the other thread starts, so the red
    // picture is sure to get number 1.
    SavedPhotosAlbum::write(Image::filled(4, 3, Color::redColor()), record);
    // from a thread of its own, as the page saves
    auto thread = std::make_shared<Thread>(
        [&] { SavedPhotosAlbum::write(Image::filled(2, 2, Color::blueColor()), record); });
    thread->start();
    // Joining makes sure the second file is written and its completion queued before the checks.
    thread->join();
    EXPECT_TRUE(answers.empty());  // the completions wait for the main loop
    ASSERT_TRUE(test::drain());
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0]);
    EXPECT_FALSE(answers[1]);
    // The second completion must be on the main thread too, though its save was made elsewhere.
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
    EXPECT_EQ(albumFiles(), (std::vector<std::string>{"IMG_0001.png", "IMG_0002.png"}));
    auto first = Image::fromFile(SavedPhotosAlbum::directory() + "/IMG_0001.png");
    ASSERT_TRUE(first);
    // Width 4 identifies the first picture; the second is 2 wide.
    EXPECT_EQ(first->pixelWidth(), 4);
    EXPECT_EQ(first->pixel(0, 0), Color::redColor());
}

// Covers two failures, one before the disk is touched and one caused by it.
TEST(SavedPhotosAlbumTest, NoPictureOrNoAlbumGivesAnErrorAndNoFile) {
    test::TemporarySandbox sandbox;
    std::vector<std::optional<Error>> answers;
    const auto record = [&](const std::optional<Error>& error) { answers.push_back(error); };
    // A null picture fails before the directory is made, which leaves the path free for the plain
    // file put there next.
    SavedPhotosAlbum::write(nullptr, record);
    // a file where the album's directory should be
    std::ofstream(SavedPhotosAlbum::directory()) << "in the way";
    // The picture is valid this time, but a plain file can't hold it, so the save has to fail.
    SavedPhotosAlbum::write(Image::filled(1, 1, Color::redColor()), record);
    ASSERT_TRUE(test::drain());
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0]);
    EXPECT_TRUE(answers[1]);
    // The failed save must not have replaced the file in its way.
    EXPECT_TRUE(std::filesystem::is_regular_file(SavedPhotosAlbum::directory()));
}

TEST(PasteboardTest, TheGeneralPasteboardHoldsTheLastCopiedString) {
    auto& pasteboard = Pasteboard::general();
    // general() gives access to one shared pasteboard, so the test empties it first and again at
    // the end.
    pasteboard.clear();
    EXPECT_FALSE(pasteboard.string());
    pasteboard.setString("http://site.test/a");
    pasteboard.setString("http://site.test/b");
    // Fetched anew to show that both calls reach the same contents, and that the second string
    // replaced the first.
    EXPECT_EQ(Pasteboard::general().string(), "http://site.test/b");
    pasteboard.clear();
    EXPECT_FALSE(pasteboard.string());
}

}  // namespace
}  // namespace kit
