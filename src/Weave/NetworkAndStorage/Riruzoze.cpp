#include "Weave/NetworkAndStorage/Riruzoze.h"

#include <map>
#include <mutex>

#include "Weave/NetworkAndStorage/PathFormat.h"
#include "kit/foundation/Bundle.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Thread.h"

namespace tavrin {

namespace {

std::shared_ptr<kit::Thread>& worker() {
    static std::shared_ptr<kit::Thread> thread;
    return thread;
}

struct PathTable {
    std::mutex mutex;
    std::optional<std::map<std::string, std::string, std::less<>>> values;
};

PathTable& pathTable() {
    static kit::NoDestructor<PathTable> table;
    return *table;
}

// The conversions each value must hold; none for a key not listed.
PathFormat::Conversions expectedConversions(std::string_view key) {
    if (key == kNodeQuerySuffixPath || key == kClientPath) return {1, 0, 0};
    if (key == kBookmarksUpdatePath || key == kHistoryIncrementalUpdatePath) return {0, 0, 1};
    if (key == kHistoryFullRefreshPath) return {0, 1, 0};
    return {};
}

// The checked values of the bundle's table; nil (logged) when the file cannot be read.
std::optional<std::map<std::string, std::string, std::less<>>> loadTable() {
    auto path = kit::Bundle::main()->pathForResource("NetworkPaths", "plist");
    if (!path) {
        KIT_LOG("%s", "The bundle holds no \"NetworkPaths.plist\"");
        return std::nullopt;
    }
    auto read = kit::PropertyList::read(*path);
    if (!read.ok()) {
        KIT_LOG("%s", read.error().localizedDescription().c_str());
        return std::nullopt;
    }
    if (!read.value().isDictionary()) {
        KIT_LOG("%s", "The sync path table is not a dictionary.");
        return std::nullopt;
    }
    std::map<std::string, std::string, std::less<>> values;
    for (const auto& [key, value] : read.value().dictionaryValue()) {
        auto text = value.string();
        auto found = text ? PathFormat::check(*text) : std::nullopt;
        if (!found || *found != expectedConversions(key)) {
            KIT_LOG("Ignoring the sync path \"%s\": its value is not of the expected form",
                    key.c_str());
            continue;
        }
        values.emplace(key, *text);
    }
    return values;
}

}  // namespace

std::optional<std::string> Riruzoze::getURIForKey(std::string_view key) {
    auto& table = pathTable();
    std::lock_guard lock(table.mutex);
    if (!table.values) table.values = loadTable();
    if (!table.values) return std::nullopt;
    auto found = table.values->find(key);
    if (found == table.values->end()) return std::nullopt;
    return found->second;
}

void Riruzoze::forgetPathTable() {
    auto& table = pathTable();
    std::lock_guard lock(table.mutex);
    table.values.reset();
}

void Riruzoze::cancel() {
    if (auto thread = worker()) thread->cancel();
}

std::shared_ptr<kit::Thread> Riruzoze::workerThread() {
    return worker();
}

void Riruzoze::setWorkerThread(std::shared_ptr<kit::Thread> thread) {
    worker() = std::move(thread);
}

}  // namespace tavrin
