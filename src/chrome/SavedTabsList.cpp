#include "chrome/SavedTabsList.h"

#include <utility>

#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Value.h"

namespace tavrin {

SavedTabsList::SavedTabsList(std::string path) : path_(std::move(path)) {}

SavedTabsList::Snapshot SavedTabsList::snapshot(std::vector<std::string> urls) {
    std::lock_guard lock(mutex_);
    return Snapshot{++taken_, std::move(urls)};
}

std::optional<kit::Error> SavedTabsList::write(const Snapshot& snapshot) {
    std::lock_guard lock(mutex_);
    if (snapshot.number <= written_) return std::nullopt;
    kit::Value list = kit::Value::array();
    for (const auto& url : snapshot.urls) list.append(kit::Value(url));
    if (auto error = kit::PropertyList::write(list, path_, kit::PropertyListFormat::xml, 0600)) {
        return error;
    }
    written_ = snapshot.number;
    kit::Error error(kit::kPOSIXErrorDomain, 0);
    if (!kit::FileManager::defaultManager()->setProtection(kit::NSFileProtectionCompleteUnlessOpen,
                                                           path_, &error)) {
        return error;
    }
    return std::nullopt;
}

kit::Result<std::vector<std::string>> SavedTabsList::read() const {
    auto value = kit::PropertyList::read(path_);
    if (!value.ok()) return value.error();
    if (!value->isArray()) {
        // The platform's code for a file that is not in the expected format.
        constexpr long kFileReadCorruptFileError = 259;
        return kit::Error::withDescription(kit::kCocoaErrorDomain, kFileReadCorruptFileError,
                                           "The saved tabs file holds no list: " + path_);
    }
    std::vector<std::string> urls;
    for (const auto& entry : value->arrayValue()) {
        if (auto text = entry.string()) {
            urls.push_back(*text);
        } else {
            KIT_LOG("Saved tab entry is not an address: %s", entry.description().c_str());
        }
    }
    return urls;
}

}  // namespace tavrin
