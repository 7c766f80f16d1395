// The history store under a large history: one update of 100,000 history records, then the
// loaders that rebuild the readers' lists from that store (opening it loads every list; a URL
// removal reloads the history), and the bookmark loader with its folder ordering.
//
// usage: tavrin_store_bench [Google Benchmark options]; times are printed per benchmark.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/foundation/TemporarySandbox.h"
#include "store/Store.h"

namespace {

using tavrin::Store;

constexpr int kRecords = 100000;

std::vector<tavrin::HistoryItem> historyItems() {
    std::vector<tavrin::HistoryItem> items;
    items.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        std::string id = "history-" + std::to_string(i);
        items.push_back(kit::Value::dictionary({{"id", id},
                                                {"histUri", "http://" + id + ".example/page"},
                                                {"title", "Page " + std::to_string(i)},
                                                {"modified", 1700000000.0 + i},
                                                {"sortindex", (i * 7919) % 100000}}));
    }
    return items;
}

// 1,000 folders of 100 children, each child naming the one before it.
std::vector<tavrin::BookmarkRecord> bookmarkRecords() {
    std::vector<tavrin::BookmarkRecord> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        int folder = i / 100, position = i % 100;
        std::string previous = position ? "bookmark-" + std::to_string(i - 1) : "";
        records.push_back(
            kit::Value::dictionary({{"id", "bookmark-" + std::to_string(i)},
                                    {"bmkUri", "http://b" + std::to_string(i) + ".example/"},
                                    {"title", "Bookmark " + std::to_string(i)},
                                    {"type", "bookmark"},
                                    {"parentid", "folder-" + std::to_string(folder)},
                                    {"predecessorid", previous},
                                    {"sortindex", i}}));
    }
    return records;
}

// A fresh store file from the template in a sandbox of its own.
struct Fixture {
    kit::test::TemporarySandbox sandbox;
    std::string path = Store::storePath();

    std::shared_ptr<Store> fresh() {
        std::filesystem::remove(path);
        return Store::openStore(path, Store::templatePath());
    }
};

void BM_InsertHistoryInOneUpdate(benchmark::State& state) {
    Fixture fixture;
    const auto items = historyItems();
    for (auto _ : state) {
        state.PauseTiming();
        auto store = fixture.fresh();
        state.ResumeTiming();
        store->updateHistoryAdding(items, {}, false);
        state.PauseTiming();
        if (store->getHistory()->size() != kRecords) state.SkipWithError("records were lost");
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_InsertHistoryInOneUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenStoreLoadingAllLists(benchmark::State& state) {
    Fixture fixture;
    fixture.fresh()->updateHistoryAdding(historyItems(), {}, false);
    for (auto _ : state) {
        auto store = Store::openStore(fixture.path, "");
        if (!store || store->getHistory()->size() != kRecords) state.SkipWithError("not loaded");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_OpenStoreLoadingAllLists)->Unit(benchmark::kMillisecond);

void BM_ReloadHistoryAfterURLRemoval(benchmark::State& state) {
    Fixture fixture;
    auto store = fixture.fresh();
    store->updateHistoryAdding(historyItems(), {}, false);
    for (auto _ : state) {
        store->deleteURLHistory("http://nowhere.example/");
        benchmark::DoNotOptimize(store->getHistory());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReloadHistoryAfterURLRemoval)->Unit(benchmark::kMillisecond);

void BM_LoadBookmarksWithFolderOrder(benchmark::State& state) {
    Fixture fixture;
    fixture.fresh()->updateBookmarksAdding(bookmarkRecords(), {});
    for (auto _ : state) {
        auto store = Store::openStore(fixture.path, "");
        if (!store || store->getBookmarksWithParent("folder-999")->size() != 100) {
            state.SkipWithError("folders not ordered");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadBookmarksWithFolderOrder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
