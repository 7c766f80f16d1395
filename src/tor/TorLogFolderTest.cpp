/*
 * Checks the folding through the lines that come out: `fold` plays a whole log through a fresh
 * folder, and the tests compare the result with the expected lines. The cases cover run
 * boundaries, time stamps and severities, and the flood covers reports during a long run. The last
 * test reads the kept problems directly.
 */
#include "tor/TorLogFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

// Ends with `finish`, as a run still open after the last line would otherwise lose its count.
std::vector<std::string> fold(const std::vector<std::string>& lines) {
    TorLogFolder folder;
    std::vector<std::string> out;
    for (const auto& line : lines) {
        auto passed = folder.add(line);
        out.insert(out.end(), passed.begin(), passed.end());
    }
    auto rest = folder.finish();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Has a severity but no time stamp, so it serves both as the tail of an input line and as the
// start of an expected count line.
const std::string kDoomed =
    "[notice] All routers are down or won't exit -- choosing a doomed exit at random.";

TEST(TorLogFolderTest, RunsOfOneMessageFoldIntoACount) {
    struct Case {
        const char* what;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // In the second case the first line goes out with its stamp, the next two are held, and the
    // line with 100% releases the count of 2 ahead of itself. One of its days is padded with a
    // space, which the stamp pattern must accept too.
    const Case cases[] = {
        {"different lines pass as they are",
         {"Dec 26 20:54:22.148 [notice] Bootstrapped 5%",
          "Dec 26 20:54:22.149 [notice] Bootstrapped 10%"},
         {"Dec 26 20:54:22.148 [notice] Bootstrapped 5%",
          "Dec 26 20:54:22.149 [notice] Bootstrapped 10%"}},
        {"repeats differ only in their time stamps",
         {"Dec 26 20:54:22.148 " + kDoomed, "Dec 26 20:54:22.158 " + kDoomed,
          "Dec  6 20:54:23.000 " + kDoomed, "Dec 26 20:54:24.000 [notice] Bootstrapped 100%"},
         {"Dec 26 20:54:22.148 " + kDoomed, kDoomed + " (repeated 2 more times)",
          "Dec 26 20:54:24.000 [notice] Bootstrapped 100%"}},
        {"a run at the end is counted at the end",
         {"Dec 26 20:54:22 " + kDoomed, "Dec 26 20:54:22 " + kDoomed},
         {"Dec 26 20:54:22 " + kDoomed, kDoomed + " (repeated 1 more time)"}},
        {"another severity is another message",
         {"Dec 26 20:54:22.000 [notice] x", "Dec 26 20:54:22.000 [warn] x"},
         {"Dec 26 20:54:22.000 [notice] x", "Dec 26 20:54:22.000 [warn] x"}},
        {"lines of other writers fold too",
         {"plain", "plain", "plain", "other"},
         {"plain", "plain (repeated 2 more times)", "other"}},
    };
    for (const auto& c : cases) EXPECT_EQ(fold(c.in), c.out) << c.what;
}

TEST(TorLogFolderTest, AFloodCostsOneLinePerThousandRepeats) {
    // The first line passes whole, which leaves 2627 repeats: 1000 + 1000 + 627, the last given by
    // `finish`.
    std::vector<std::string> flood(2628, "Dec 26 20:54:22.148 " + kDoomed);
    EXPECT_EQ(fold(flood), (std::vector<std::string>{
                               "Dec 26 20:54:22.148 " + kDoomed,
                               kDoomed + " (repeated 1000 more times)",
                               kDoomed + " (repeated 1000 more times)",
                               kDoomed + " (repeated 627 more times)",
                           }));
}

TEST(TorLogFolderTest, KeepsTheLatestWarningsAndErrorsWithoutTimeStamps) {
    TorLogFolder folder;
    folder.add("Dec 26 20:54:22.148 [notice] Tor 0.4.9.11 running on Linux");
    // Seven warnings and one error make eight different problems for six places, so warnings 1 and
    // 2 drop out.
    for (int i = 1; i <= 7; ++i)
        folder.add("Dec 26 20:54:22.148 [warn] warning " + std::to_string(i));
    folder.add("Dec 26 20:54:22.149 [err] Reading config failed--see warnings above.");
    folder.add("Dec 26 20:54:22.149 [err] Reading config failed--see warnings above.");
    EXPECT_EQ(std::vector<std::string>(folder.problems().begin(), folder.problems().end()),
              (std::vector<std::string>{"[warn] warning 3", "[warn] warning 4", "[warn] warning 5",
                                        "[warn] warning 6", "[warn] warning 7",
                                        "[err] Reading config failed--see warnings above."}))
        << "a folded repeat is not kept twice";
}

}  // namespace
}  // namespace tavrin
