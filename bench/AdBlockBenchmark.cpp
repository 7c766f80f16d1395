// The page's ad-block test: 1,000 addresses decided against a 10,000-pattern list with the
// page's own whole-address wildcard match (`assertRegex`) and with fnmatch(3) over the same
// patterns, in one run, and the ratio of the two times (goal: at most 2).
//
// usage: tavrin_ad_block_bench [Google Benchmark options]

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/SGWebViewController.h"

namespace {

struct Lists {
    std::vector<std::string> patterns;
    std::vector<std::string> addresses;
};

// Patterns in the list's format (hosts, paths, both ends open) and addresses of ordinary pages
// and frames, of which a few match.
const Lists& lists() {
    static const Lists made = [] {
        Lists lists;
        for (int i = 0; i < 10000; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 4) {
                case 0: lists.patterns.push_back("*://*.ads" + n + ".example/*"); break;
                case 1: lists.patterns.push_back("*://ads" + n + ".example/*"); break;
                case 2: lists.patterns.push_back("*://*/banner" + n + "/*"); break;
                default: lists.patterns.push_back("http?://track" + n + ".example/p?x=*"); break;
            }
        }
        for (int i = 0; i < 1000; ++i) {
            const std::string n = std::to_string(i * 7);
            lists.addresses.push_back(i % 50 == 0 ? "http://ads" + n + ".example/frame.html"
                                                  : "https://news.example/section/" + n +
                                                        "/article.html?page=2&ref=front");
        }
        return lists;
    }();
    return made;
}

double assertRegexSeconds = 0, fnmatchSeconds = 0;
int assertRegexRuns = 0, fnmatchRuns = 0;

template <typename Match>
int decideAll(Match match) {
    int blocked = 0;
    for (const auto& address : lists().addresses) {
        for (const auto& pattern : lists().patterns) {
            if (match(address, pattern)) {
                ++blocked;
                break;
            }
        }
    }
    return blocked;
}

void BM_AssertRegex(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decideAll([](const std::string& a, const std::string& p) {
            return tavrin::SGWebViewController::assertRegex(a, p);
        }));
        assertRegexSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++assertRegexRuns;
    }
}

void BM_Fnmatch(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decideAll([](const std::string& a, const std::string& p) {
            return ::fnmatch(p.c_str(), a.c_str(), 0) == 0;
        }));
        fnmatchSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++fnmatchRuns;
    }
}

BENCHMARK(BM_AssertRegex)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Fnmatch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Both ways must agree before their times mean anything.
    const int ours = decideAll([](const std::string& a, const std::string& p) {
        return tavrin::SGWebViewController::assertRegex(a, p);
    });
    const int theirs = decideAll([](const std::string& a, const std::string& p) {
        return ::fnmatch(p.c_str(), a.c_str(), 0) == 0;
    });
    if (ours != theirs) {
        std::fprintf(stderr, "assertRegex blocks %d addresses, fnmatch %d\n", ours, theirs);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (assertRegexRuns > 0 && fnmatchRuns > 0) {
        const double ours = assertRegexSeconds / assertRegexRuns;
        const double theirs = fnmatchSeconds / fnmatchRuns;
        std::printf("assertRegex %.1f ms, fnmatch %.1f ms, ratio %.3f (goal <= 2)\n", ours * 1000,
                    theirs * 1000, ours / theirs);
    }
    return 0;
}
