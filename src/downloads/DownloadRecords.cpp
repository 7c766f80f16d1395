/*
 * Keeps the list of unfinished downloads in the user defaults by reading the whole list, changing
 * a copy and writing it back. Lookups give a position, which replace and remove then take, so an
 * index holds only until the next removal. A queued or finished download is matched by its
 * destination path, and its dictionary is built afresh from the download's present state.
 */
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
    // A value of another type counts as an empty list, so the next append overwrites it.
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
    // The list is read a second time, so the index holds only because nothing changes the list in
    // between.
    return all()[*index];
}

kit::Value DownloadRecords::recordOf(const Download& download) {
    const std::string& path = download.localFilepath();
    const std::size_t slash = path.rfind('/');
    std::int64_t total = 0;
    std::int64_t size = 0;
    // One nonzero count is enough to use the exact counts. With -1 expected and 3000 received, the
    // size is -1 and the total -3000; with 0 expected, the total is 0 whatever was received.
    if (download.bytesReceived() != 0 || download.expectedBytes() != 0) {
        size = download.expectedBytes();
        total = size > 0 ? download.bytesReceived() : size < 0 ? -download.bytesReceived() : 0;
    } else {
        // No response yet: the figures it was made with (a resume's).
        size = std::llround(double(download.size()));
        // Both factors are widened before multiplying, so the product isn't rounded to a float:
        // 0.25 of 10000000 gives 2500000.
        total = std::llround(double(download.progress()) * double(download.size()));
    }
    return kit::Value::dictionary({
        {"URL", download.url().absoluteString()},
        {"Filename", slash == std::string::npos ? path : path.substr(slash + 1)},
        {"Title", download.title()},
        {"TotalBytes", total},
        {"FileSize", size},
        {"PathToFile", path},
    });
}

void DownloadRecords::store(const kit::Value& records) {
    auto defaults = kit::UserDefaults::standard();
    defaults->setObject(records, kDefaultsKey);
    defaults->synchronize();
}

bool DownloadRecords::replace(std::size_t index, const kit::Value& record) {
    kit::Value records = all();
    // Returning before store leaves the defaults unwritten when the index is out of range.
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
    // Later records move down by one, so positions found earlier must be looked up again.
    items.erase(items.begin() + std::ptrdiff_t(index));
    store(kit::Value(std::move(items)));
    return true;
}

kit::Value DownloadRecords::recordOf(const Download& download, const std::string& progress) {
    kit::Value record = recordOf(download);
    if (download.title().empty()) record.set("Title", record["Filename"]);
    record.set("Progress", progress);
    return record;
}

void DownloadRecords::recordQueued(const Download& download) {
    if (download.localFilepath().empty()) {
        KIT_LOG("No record for a download without a destination: %s",
                download.url().absoluteString().c_str());
        return;
    }
    if (auto index = indexWithPath(download.localFilepath())) {
        // The whole dictionary is replaced, so the byte counts and title of the earlier queueing
        // go too, while the position stays.
        replace(*index, recordOf(download, kProgressAgain));
    } else {
        append(recordOf(download, kProgressNew));
    }
}

void DownloadRecords::recordFinished(const Download& download) {
    if (auto index = indexWithPath(download.localFilepath())) remove(*index);
}

}  // namespace tavrin
