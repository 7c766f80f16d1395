/*
 * Checks the options as the media itself reports them, on real files generated in a temporary
 * sandbox. fixture() writes a file and parsedMedia() opens and parses one, so the codec tests work
 * on track information that was actually read. The tests of the codec list and the playlist rule
 * need no file and run without the fixture. Hardware model and time zone are set through static
 * calls, so the tests that change them set them again at the end.
 */
#include "media/MovieMediaOptions.h"

#include <gtest/gtest.h>

#include "kit/device/Device.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/SystemTimeZone.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/media/MediaFixtureTestSupport.h"
#include "media/SpeedCategory.h"
#include "settings/UserAgentTable.h"

namespace tavrin {
namespace {

class MovieMediaOptionsTest : public ::testing::Test {
  protected:
    // A failed creation is recorded but the path is still returned, so the caller has to check the
    // media it opens from it.
    std::string fixture(const std::string& name, const kit::test::MediaFixtureShape& shape) {
        std::string path = sandbox_.path() + "/" + name;
        std::string error;
        EXPECT_TRUE(kit::test::makeMediaFixture(path, shape, &error)) << error;
        return path;
    }
    // A parsed media of the given audio tracks (a Matroska file).
    std::shared_ptr<kit::VLCMedia> parsedMedia(const std::vector<std::string>& audioCodecs) {
        kit::test::MediaFixtureShape shape;
        shape.format = "matroska";
        shape.audioCodecs = audioCodecs;
        // The counter gives every media its own file, m1.mkv, m2.mkv and so on, so a later one
        // does not overwrite a file that may still be open.
        auto media = kit::VLCMedia::mediaWithPath(fixture("m" + std::to_string(++made_) + ".mkv", shape));
        EXPECT_TRUE(media);
        // EXPECT_TRUE does not stop the function, so this return keeps the null pointer from being
        // used below. Callers assert on the result.
        if (!media) return nullptr;
        // Empty until the callback runs, which tells a parse still under way from one that ended
        // without success.
        std::optional<bool> parsed;
        media->parse([&](bool done) { parsed = done; });
        // Runs the main loop while waiting, so that the callback can be delivered there, and gives
        // up at the limit of 60.
        EXPECT_TRUE(kit::RunLoop::main()->runUntil([&] { return parsed.has_value(); }, 60));
        EXPECT_TRUE(parsed.value_or(false));
        return media;
    }
    kit::test::TemporarySandbox sandbox_;
    int made_ = 0;
};

// Compares the complete option list, so a missing, extra or reordered option fails as well as a
// wrong user agent.
TEST_F(MovieMediaOptionsTest, TheOptionsReachTheMediaInOrderWithTheUserAgentOfTheSetting) {
    struct Case {
        std::int64_t uaspoof;
        bool pad;
        std::string agent;
    };
    // Covers both idioms for 0, each table row, and values on either side of the range. 256 would
    // turn into 0 if the setting were cut to one byte, so its empty agent shows that the full
    // number is compared.
    const std::vector<Case> cases = {
        {0, true, MovieMediaOptions::kPadMediaUserAgent},
        {0, false, MovieMediaOptions::kPhoneMediaUserAgent},
        {1, true, UserAgentTable::userAgentForSetting(1)},
        {2, false, UserAgentTable::userAgentForSetting(2)},
        {3, true, UserAgentTable::userAgentForSetting(3)},
        {4, false, UserAgentTable::userAgentForSetting(4)},
        {5, true, UserAgentTable::userAgentForSetting(5)},
        {6, true, ""},
        {6, false, ""},
        {256, true, ""},
        {-1, false, ""},
    };
    auto path = fixture("a.mp4", {});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.uaspoof) + (c.pad ? " pad" : " phone"));
        // The expected rows come from the same table the code reads, so two empty strings would
        // compare equal. This makes sure that there is a text to compare.
        if (c.uaspoof >= 1 && c.uaspoof <= 5) {
            EXPECT_FALSE(c.agent.empty());
        }
        // Opens a new media for each case, because options are appended and a reused one would
        // carry those of the cases before.
        auto media = kit::VLCMedia::mediaWithPath(path);
        ASSERT_TRUE(media);
        MovieMediaContext context;
        context.padIdiom = c.pad;
        context.uaspoof = c.uaspoof;
        context.socksPort = 19050;
        context.hasPage = true;
        MovieMediaOptions::addOptions(*media, context);
        EXPECT_EQ(media->optionTexts(),
                  (std::vector<std::string>{"socks=127.0.0.1:19050", "http-user-agent=" + c.agent,
                                            "network-caching=999", "avcodec-skiploopfilter=3"}));
    }
}

// Takes the speed from a hardware model through speedCategory() instead of setting it directly, so
// the link from device to option is tested too. Only the fastest class without a page gives 1.
TEST_F(MovieMediaOptionsTest, TheLoopFilterFollowsThePageOrTheDevicesSpeed) {
    struct Case {
        bool hasPage;
        std::string machine;
        int speed;
        int skipLoopFilter;
    };
    const std::vector<Case> cases = {
        {true, "iPad3,4", 3, 3},  {true, "iPad2,5", 2, 3},  {true, "iPhone2,1", 1, 3},
        {false, "iPad3,4", 3, 1}, {false, "iPad2,5", 2, 3}, {false, "iPhone2,1", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine + (c.hasPage ? " with a page" : " without a page"));
        // Must come before speedCategory() is called below, as the class is worked out from the
        // model set here.
        kit::Device::setHardwareModel(c.machine);
        MovieMediaContext context;
        context.hasPage = c.hasPage;
        context.speedCategory = speedCategory();
        EXPECT_EQ(context.speedCategory, c.speed);
        auto options = MovieMediaOptions::options(context);
        ASSERT_EQ(options.size(), 4u);
        EXPECT_EQ(options[3].first, "avcodec-skiploopfilter");
        EXPECT_EQ(options[3].second, kit::Value(c.skipLoopFilter));
    }
    // The model outlives this test, so it is set to a neutral one for whatever runs next in the
    // process.
    kit::Device::setHardwareModel("x86_64");
}

// Counts the options added behind the first four: two listed tracks give two, a listed and an
// unlisted one give one, and the skipped cases give none.
TEST_F(MovieMediaOptionsTest, ListedAudioCodecsSwitchTheAudioOffOncePerTrack) {
    struct Case {
        std::vector<std::string> audio;
        std::string timeZone;
        bool parsed;
        int noAudioOptions;
    };
    const std::vector<Case> cases = {
        {{"ac3"}, "Europe/Berlin", true, 1},
        {{"ac3", "ac3"}, "UTC", true, 2},
        {{"ac3", "mp2"}, "UTC", true, 1},
        {{"aac", "mp2"}, "UTC", true, 0},
        {{"ac3"}, "Asia/Karachi", true, 0},
        // A parse that did not finish (timed out): the media plays without the check.
        {{"ac3"}, "UTC", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.audio) + " in " + c.timeZone +
                     (c.parsed ? "" : ", not parsed"));
        // The file is always parsed to the end, whatever the case says. In the unparsed case the
        // ac3 track is therefore known, and it is the flag alone that keeps the audio on.
        auto media = parsedMedia(c.audio);
        ASSERT_TRUE(media);
        MovieMediaOptions::addOptions(*media, MovieMediaContext{});
        bool disabled = MovieMediaOptions::disableAudioOfPatentedCodecs(*media, c.parsed, c.timeZone);
        EXPECT_EQ(disabled, c.noAudioOptions > 0);
        const auto& texts = media->optionTexts();
        // The four general options come first, so with two listed tracks there are six texts and
        // those at index 4 and 5 must be "no-audio".
        ASSERT_EQ(texts.size(), 4u + c.noAudioOptions);
        for (std::size_t i = 4; i < texts.size(); ++i) EXPECT_EQ(texts[i], "no-audio");
    }
}

// Uses the overload without a zone argument. The two zones differ only in whether the check is
// skipped, so the result shows that the system's name was read afresh each time.
TEST_F(MovieMediaOptionsTest, TheCheckReadsTheSystemTimeZone) {
    for (const std::string zone : {"Asia/Karachi", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        kit::SystemTimeZone::setNameForTesting(zone);
        auto media = parsedMedia({"ac3"});
        ASSERT_TRUE(media);
        EXPECT_EQ(MovieMediaOptions::disableAudioOfPatentedCodecs(*media, true), zone != "Asia/Karachi");
        // addOptions() is not called here, so the list holds nothing but what the check added.
        EXPECT_EQ(media->optionTexts().size(), zone == "Asia/Karachi" ? 0u : 1u);
    }
    // Drops the test's zone name so that it does not reach later tests.
    kit::SystemTimeZone::setNameForTesting(std::nullopt);
}

// Each listed codec is offered on an audio track and on a video track, next to an audio track with
// an unlisted codec. A count of exactly 1 shows that type and codec must both match.
TEST(MovieMediaCodecListTest, EveryListedCodecCountsOnlyOnAnAudioTrack) {
    for (std::uint32_t codec : MovieMediaOptions::kPatentedAudioCodecList) {
        std::vector<kit::Value> tracks = {
            kit::Value::dictionary({{"type", "audio"}, {"codec", static_cast<std::int64_t>(codec)}}),
            kit::Value::dictionary({{"type", "video"}, {"codec", static_cast<std::int64_t>(codec)}}),
            kit::Value::dictionary({{"type", "audio"}, {"codec", static_cast<std::int64_t>(0x6167706d)}}),
        };
        EXPECT_EQ(MovieMediaOptions::patentedAudioTrackCount(tracks), 1) << std::hex << codec;
    }
}

// Shows that just one query is cut off. "list.M3u?a=1?b=2" leaves "list.M3u?a=1" and fails, while
// "a?b=1.m3u8?c=2" leaves "a?b=1.m3u8" and passes. An extension in the middle of a path does not
// count.
TEST(MovieMediaPlaylistTest, ThePlaylistTest) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"http://h.test/live/master.M3U8?x=1", true},
        {"http://h.test/live/master.m3u8", true},
        {"http://h.test/list.m3u", true},
        {"http://h.test/list.M3u?a=1?b=2", false},
        {"http://h.test/a?b=1.m3u8?c=2", true},
        {"http://h.test/live/master.m3u8x", false},
        {"http://h.test/live/master.m3u8x?y=1", false},
        {std::nullopt, false},
        {"", false},
        {"http://h.test/a.m3u8/b?c=1", false},
        {"http://h.test/a.m3u8?b/c?d=1", false},
        {"http://h.test/movie.mp4", false},
    };
    for (const auto& [text, streamable] : cases)
        EXPECT_EQ(MovieMediaOptions::isStreamableFile(text), streamable) << text.value_or("(none)");
}

}  // namespace
}  // namespace tavrin
