#pragma once

// The download records: the list kept in the user default "userDownloads", one dictionary per
// download the user started and has not seen finish ("URL", "Filename", "Title", "TotalBytes",
// "FileSize", "PathToFile", "Progress"), in the order first added. This class is its one reader
// and writer: every change replaces the whole list and synchronizes at once. Main thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "downloads/Download.h"
#include "kit/foundation/Value.h"

namespace tavrin {

class Download;

class DownloadRecords {
  public:
    // The user default that holds the list.
    static constexpr const char* kDefaultsKey = "userDownloads";
    // "Progress" of a record made by a queueing, and of one a queueing wrote again.
    static constexpr const char* kProgressNew = "In progress";
    static constexpr const char* kProgressAgain = "In Progress";

    // Every record, in the order first added (an empty array when there are none).
    static kit::Value all();
    // Where the first record whose "PathToFile" is `path` stands.
    static std::optional<std::size_t> indexWithPath(const std::string& path);
    // Where the first record whose "URL" is `url` stands.
    static std::optional<std::size_t> indexWithURL(const std::string& url);
    // The first record whose "PathToFile" is `path`.
    static std::optional<kit::Value> recordWithPath(const std::string& path);

    // The record of `download` without "Progress": "URL", "Filename" (the last component of its
    // path), "Title", "TotalBytes" (progress x size: the bytes received, negative while the
    // length is unknown) and "FileSize" (-1 while unknown) as 64-bit integers, exact from the
    // download's byte counts once it has them, and "PathToFile".
    static kit::Value recordOf(const Download& download);

    // Replaces the record at `index` in place; false when there is none there.
    static bool replace(std::size_t index, const kit::Value& record);
    // Adds a record at the end.
    static void append(const kit::Value& record);
    // Removes the record at `index`; false when there is none there.
    static bool remove(std::size_t index);

    // ---- What the toolbars write as the download queue's delegates
    // The record of `download` as it stands now, with `progress` as its "Progress". Byte counts
    // are whole numbers worked out in double precision (a float loses bytes past 16 MiB, and a
    // later resume starts from them); a download without a title is titled by its file name.
    static kit::Value recordOf(const Download& download, const std::string& progress);
    // A queued download: its record replaces the first one of its destination ("In Progress")
    // or joins the end ("In progress"). A download without a destination gets no record (there
    // is nothing to know it by), only a console line.
    static void recordQueued(const Download& download);
    // A finished download: the first record of its destination goes; without one nothing is
    // written.
    static void recordFinished(const Download& download);

  private:
    static std::optional<std::size_t> indexWith(const char* key, const std::string& value);
    static void store(const kit::Value& records);
};

}  // namespace tavrin
