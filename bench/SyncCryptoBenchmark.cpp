// The sync client's crypto at the sizes it works at: one whole J-PAKE exchange in the 3072-bit
// group (both parties, every step), and 10,000 record-sized AES-256 encryptions and HMAC-SHA256
// tags (1 KiB records, as a bookmark or history record with its envelope).
//
// usage: tavrin_sync_crypto_bench [Google Benchmark options]; times are printed per benchmark.

#include <benchmark/benchmark.h>

#include <string>

#include "Weave/NetworkAndStorage/SyncCrypto.h"
#include "Weave/jpake/JPAKEParty.h"

namespace {

using tavrin::JPAKEParty;

constexpr int kRecords = 10000;
constexpr std::size_t kRecordSize = 1024;

void BM_JPAKEExchange3072(benchmark::State& state) {
    for (auto _ : state) {
        auto receiver = JPAKEParty::partyWithPassword("abcd1234", 3072, "receiver", "sender");
        auto sender = JPAKEParty::partyWithPassword("abcd1234", 3072, "sender", "receiver");
        kit::Value receiverOne = receiver->generateMessageOne();
        kit::Value senderOne = sender->generateMessageOne();
        kit::Value receiverTwo = receiver->generateMessageTwoFromMessageOne(senderOne);
        kit::Value senderTwo = sender->generateMessageTwoFromMessageOne(receiverOne);
        auto a = receiver->generateKeyFromMessageTwo(senderTwo);
        auto b = sender->generateKeyFromMessageTwo(receiverTwo);
        if (!a || !b || *a != *b) state.SkipWithError("the parties did not agree on a key");
    }
}
BENCHMARK(BM_JPAKEExchange3072)->Unit(benchmark::kMillisecond);

kit::Data recordKey() {
    return kit::Data(std::string(32, 'k'));
}

void BM_AES256Records(benchmark::State& state) {
    const kit::Data key = recordKey(), iv(std::string(16, 'i')),
                    record(std::string(kRecordSize, 'r'));
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            auto ciphertext =
                tavrin::ciphertextDataByAES256EncrypingPlaintextData(record, key, iv, true);
            benchmark::DoNotOptimize(ciphertext);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecords * kRecordSize);
}
BENCHMARK(BM_AES256Records)->Unit(benchmark::kMillisecond);

void BM_HMACSHA256Records(benchmark::State& state) {
    const kit::Data key = recordKey(), record(std::string(kRecordSize, 'r'));
    for (auto _ : state) {
        for (int i = 0; i < kRecords; ++i) {
            auto tag = tavrin::HMACSHA256WithKey(record, key);
            benchmark::DoNotOptimize(tag);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecords * kRecordSize);
}
BENCHMARK(BM_HMACSHA256Records)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
