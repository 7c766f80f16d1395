#pragma once

// Side-by-side measurement of this project's code against a peer doing the same work.
//
// The two sides take turns run by run (ours then peer, then peer then ours, ...), so that a
// machine that slows down or speeds up during the benchmark weighs on both alike. Each pair of
// runs gives one ratio (ours / peer); the figure reported is the median of those ratios, with
// their interquartile range as the spread, next to the median figure of each side. One warm-up
// pair runs first and is not counted.
//
// Every figure is printed as one line "TABLE|figure|ours|peer|ratio|runs|spread", which
// bench/run-all.sh collects into its table, and once more in words.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct PairedResult {
    std::string figure;
    std::string unit;
    double ours = 0;   // median of our side's figures
    double peer = 0;   // median of the peer's figures
    double ratio = 0;  // median of the pairwise ratios, ours / peer
    double low = 0;    // first quartile of the ratios
    double high = 0;   // third quartile of the ratios
    int runs = 0;
};

// Whether a figure is wanted: every one, or those whose name contains the filter (the
// BENCH_FILTER environment variable), for profiling one figure alone.
inline bool wanted(const std::string& figure) {
    const char* filter = std::getenv("BENCH_FILTER");
    return !filter || figure.find(filter) != std::string::npos;
}

inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    double position = q * static_cast<double>(values.size() - 1);
    auto below = static_cast<std::size_t>(position);
    std::size_t above = std::min(below + 1, values.size() - 1);
    double fraction = position - static_cast<double>(below);
    return values[below] * (1 - fraction) + values[above] * fraction;
}

// Runs `ours` and `peer` `runs` times each, alternating; each returns its figure for one run (a
// time or a throughput, in `unit`), or a negative number when that run failed (the pair is then
// dropped). The ratio is ours / peer: for a throughput above 1 is faster, for a time slower.
inline PairedResult measurePairs(std::string figure, std::string unit, int runs,
                                 const std::function<double()>& ours,
                                 const std::function<double()>& peer) {
    PairedResult result;
    if (!wanted(figure)) return result;
    result.figure = std::move(figure);
    result.unit = std::move(unit);
    ours();
    peer();
    std::vector<double> oursFigures, peerFigures, ratios;
    for (int run = 0; run < runs; ++run) {
        double a = 0, b = 0;
        if (run % 2 == 0) {
            a = ours();
            b = peer();
        } else {
            b = peer();
            a = ours();
        }
        if (a < 0 || b <= 0) continue;
        oursFigures.push_back(a);
        peerFigures.push_back(b);
        ratios.push_back(a / b);
    }
    result.runs = static_cast<int>(ratios.size());
    result.ours = quantile(oursFigures, 0.5);
    result.peer = quantile(peerFigures, 0.5);
    result.ratio = quantile(ratios, 0.5);
    result.low = quantile(ratios, 0.25);
    result.high = quantile(ratios, 0.75);
    return result;
}

inline void print(const PairedResult& r, const std::string& goal) {
    if (r.runs == 0 && r.figure.empty()) return;
    std::printf("TABLE|%s|%.2f %s|%.2f %s|%.3f|%d|%.3f-%.3f\n", r.figure.c_str(), r.ours,
                r.unit.c_str(), r.peer, r.unit.c_str(), r.ratio, r.runs, r.low, r.high);
    std::printf("%s: ours %.2f %s, peer %.2f %s, median ratio %.3f (IQR %.3f-%.3f, %d pairs; %s)\n",
                r.figure.c_str(), r.ours, r.unit.c_str(), r.peer, r.unit.c_str(), r.ratio, r.low,
                r.high, r.runs, goal.c_str());
    std::fflush(stdout);
}

}  // namespace bench
