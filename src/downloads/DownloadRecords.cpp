#include "downloads/DownloadRecords.h"

#include <cmath>
#include <cstdint>
#include <filesystem>

#include "downloads/Download.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/UserDefaults.h"

namespace tavrin {

kit::Value DownloadRecords::all() {
    kit::Value records = kit::UserDefaults::standard()->arrayForKey(kDefaultsKey);
    return records.isArray() ? records : kit::Value::array();
}

std::optional<std::size_t> DownloadRecords::indexWith(const char* key, const std::string& value) {
    // (the list is held here: a reference into the temporary would dangle)
    const kit::Value list = all();
    const auto& records = list.arrayValue();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i][key].string() == value) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> DownloadRecords::indexWithPath(const std::string& path) {
    return indexWith("PathToFile", path);
}

std::optional<std::size_t> DownloadRecords::indexWithURL(const std::string& url) {
    return indexWith("URL", url);
}

std::optional<kit::Value> DownloadRecords::recordWithPath(const std::string& path) {
    auto index = indexWithPath(path);
    if (!index) return std::nullopt;
    return all()[*index];
}

void DownloadRecords::store(const kit::Value& records) {
    auto defaults = kit::UserDefaults::standard();
    defaults->setObject(records, kDefaultsKey);
    defaults->synchronize();
}

bool DownloadRecords::replace(std::size_t index, const kit::Value& record) {
    kit::Value records = all();
    if (index >= records.size()) return false;
    kit::Value::Array items = records.arrayValue();
    items[index] = record;
    store(kit::Value(std::move(items)));
    return true;
}

void DownloadRecords::append(const kit::Value& record) {
    kit::Value records = all();
    records.append(record);
    store(records);
}

bool DownloadRecords::remove(std::size_t index) {
    kit::Value records = all();
    if (index >= records.size()) return false;
    kit::Value::Array items = records.arrayValue();
    items.erase(items.begin() + std::ptrdiff_t(index));
    store(kit::Value(std::move(items)));
    return true;
}

kit::Value DownloadRecords::recordOf(const Download& download, const std::string& progress) {
    const std::string filename =
        std::filesystem::path(download.localFilepath()).filename().string();
    // The 64-bit counts when the transfer knows them, else the float fields.
    const double size =
        download.expectedBytes() > 0 ? double(download.expectedBytes()) : double(download.size());
    const auto received = std::int64_t(std::llround(double(download.progress()) * size));
    return kit::Value::dictionary({
        {"URL", download.url().absoluteString()},
        {"Filename", filename},
        {"Title", download.title().empty() ? filename : download.title()},
        {"TotalBytes", received},
        {"FileSize", std::int64_t(std::llround(size))},
        {"PathToFile", download.localFilepath()},
        {"Progress", progress},
    });
}

void DownloadRecords::recordQueued(const Download& download) {
    if (download.localFilepath().empty()) {
        KIT_LOG("No record for a download without a destination: %s",
                download.url().absoluteString().c_str());
        return;
    }
    if (auto index = indexWithPath(download.localFilepath())) {
        replace(*index, recordOf(download, kProgressAgain));
    } else {
        append(recordOf(download, kProgressNew));
    }
}

void DownloadRecords::recordFinished(const Download& download) {
    if (auto index = indexWithPath(download.localFilepath())) remove(*index);
}

}  // namespace tavrin
