#include "browser/DSURLDataSource.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/NoDestructor.h"

namespace tavrin {
namespace {

struct ReadList {
    std::mutex mutex;
    std::string bundlePath;
    std::shared_ptr<const std::vector<std::string>> patterns;
};

std::shared_ptr<const std::vector<std::string>> readPatterns(const kit::Bundle& bundle) {
    auto patterns = std::make_shared<std::vector<std::string>>();
    const auto path =
        bundle.pathForResource(DSURLDataSource::kResourceName, DSURLDataSource::kResourceType);
    if (!path) return patterns;
    std::ifstream file(*path, std::ios::binary);
    std::string pattern;
    // Runs of separators give empty pieces, which match no address: they are left out.
    while (file >> pattern) patterns->push_back(pattern);
    return patterns;
}

}  // namespace

std::shared_ptr<const std::vector<std::string>> DSURLDataSource::domainsToSkip() {
    static kit::NoDestructor<ReadList> read;
    auto bundle = kit::Bundle::main();
    std::lock_guard lock(read->mutex);
    if (!read->patterns || read->bundlePath != bundle->bundlePath()) {
        read->bundlePath = bundle->bundlePath();
        read->patterns = readPatterns(*bundle);
    }
    return read->patterns;
}

}  // namespace tavrin
