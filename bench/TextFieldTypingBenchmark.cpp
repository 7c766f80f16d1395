// Typing into a text field as the console's `type` does: one keystroke per character, each
// asked of the field's delegate and applied at the caret. The cost of a keystroke must not
// grow with what the field already holds, so 1 MiB takes about sixteen times what 64 KiB does.
//
// usage: tavrin_text_field_bench [Google Benchmark options]; times are printed per benchmark.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kit/foundation/Thread.h"
#include "kit/ui/TestDriverControls.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"

namespace {

// `bytes` of text mixing characters of one to four bytes, as an address or a paste might.
std::string textOf(std::size_t bytes) {
    const std::string piece = "tavrin.example/\u00e9\u20ac\U0001F512?q=";
    std::string text;
    while (text.size() < bytes) text += piece;
    text.resize(bytes - bytes % piece.size());
    return text;
}

void BM_TypeIntoAField(benchmark::State& state) {
    kit::setMainThread();
    const std::string text = textOf(static_cast<std::size_t>(state.range(0)));
    auto window = std::make_shared<kit::Window>(kit::Rect{0, 0, 768, 1024});
    for (auto _ : state) {
        auto field = std::make_shared<kit::TextField>(kit::Rect{10, 10, 300, 30});
        kit::TextField::Delegate delegate;
        delegate.shouldChange = [](kit::TextField&, kit::TextRange, const std::string&) {
            return true;
        };
        field->setDelegate(delegate);
        window->addSubview(field);
        if (!kit::test::typeText(*field, text) || field->text().size() != text.size())
            state.SkipWithError("the field did not take the text");
        field->removeFromSuperview();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TypeIntoAField)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
