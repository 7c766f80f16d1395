#pragma once

// Moves the bytes of one Download from the network into its file in Documents.
//
// The queue runs it as an asynchronous operation: `main()` (on a queue thread) only hops to the
// main thread, which builds the request and makes the URL connection, so the transfer reports on
// the main run loop and the operation stays executing until the end, a failure or a cancel.
// Every request passes the registered URL protocol (and so the proxy). A paused download resumes
// with a "Range" request from the length of its partial file; the body is written as it arrives,
// never held in memory, and dropped from the page cache as it is written, a window at a time.
//
// The destination must be a file directly inside Documents with an ordinary name; anything else
// is refused before a byte is touched. The file is opened without following a symbolic link.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "downloads/Download.h"
#include "downloads/DownloadOperationDelegate.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/Operation.h"
#include "kit/foundation/UniqueFd.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLConnectionDelegate.h"

namespace tavrin {

class DownloadOperation : public kit::Operation, public kit::URLConnectionDelegate {
  public:
    DownloadOperation(std::shared_ptr<Download> download,
                      std::weak_ptr<DownloadOperationDelegate> delegate);
    ~DownloadOperation() override;

    bool isAsynchronous() const override { return true; }
    // Hops to the main thread and starts the transfer there.
    void main() override;

    // The download it serves.
    const std::shared_ptr<Download>& download() const { return download_; }
    // Cancels and drops the connection.
    void cancelDownload();

    const std::string& localFilepath() const { return localFilepath_; }
    bool resumeProgress() const { return resumeProgress_; }

    // The request made for a download (method, headers, timeout, "Range"), without sending it.
    // Exposed so the request rules can be checked on their own.
    static kit::URLRequest requestForDownload(const Download& download,
                                              std::int64_t* rangeStart = nullptr);
    // Why `path` may not be written as a download, or none when it may.
    static std::optional<kit::Error> destinationRefusal(const std::string& path);

    // URL-connection delegate.
    void didReceiveResponse(kit::URLConnection& connection,
                            const std::shared_ptr<const kit::URLResponse>& response) override;
    // A download is written to its file, never kept in the cache.
    std::optional<kit::CachedURLResponse> willCacheResponse(
        kit::URLConnection& connection, const kit::CachedURLResponse& proposed) override;
    void didReceiveData(kit::URLConnection& connection, const kit::Data& data) override;
    void didFinishLoading(kit::URLConnection& connection) override;
    void didFailWithError(kit::URLConnection& connection, const kit::Error& error) override;

  private:
    void startOnMainThread();
    // Ends the transfer: finished and not executing, file closed, connection dropped.
    void end();
    // Ends and reports a failure with "Download failed: ..." for `error`; a connection failure
    // also shows a notification of its own.
    void failWith(const kit::Error& error, bool notify);
    // Ends and reports a failure with the download's error text as it stands.
    void failQuietly();
    // Opens the destination for the body: appended at the end when `append`, else from byte 0.
    std::optional<kit::Error> openFile(bool append);
    std::optional<kit::Error> writeChunk(const kit::Data& data);
    // Advises the kernel to drop what was written since the last advice from the page cache.
    void adviseCache();

    std::shared_ptr<Download> download_;
    std::weak_ptr<DownloadOperationDelegate> delegate_;
    std::mutex connectionMutex_;
    std::shared_ptr<kit::URLConnection> connection_;
    int statusCode_ = 0;
    std::string localFilepath_;
    kit::UniqueFd file_;
    std::int64_t offset_ = 0;
    std::int64_t advisedTo_ = 0;  // the file's end at the last page-cache advice
    // How much is written between two page-cache advices.
    static constexpr std::int64_t kCacheAdviceWindow = 1024 * 1024;
    std::int64_t totalBytes_ = -1;
    std::int64_t rangeStart_ = -1;  // the offset asked for, -1 for a fresh download
    bool downloading_ = false;
    bool resumeProgress_ = false;
    bool ended_ = false;
};

}  // namespace tavrin
