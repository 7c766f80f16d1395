#include "downloads/DownloadOperation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "downloads/DownloadRecords.h"
#include "kit/device/Application.h"
#include "kit/foundation/FileManager.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/Thread.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/Reachability.h"
#include "settings/UserAgentTable.h"

namespace tavrin {

namespace {

constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";
constexpr const char* kErrorDomain = "DownloadErrorDomain";

std::string failureReason(const kit::Error& error) {
    return error.userInfo()[kFailureReasonKey].string().value_or("(null)");
}

kit::Error fileError(const std::string& description, const std::string& reason) {
    return kit::Error(kErrorDomain, 1,
                      kit::Value::dictionary({{kit::kLocalizedDescriptionKey, description},
                                              {kFailureReasonKey, reason}}));
}

kit::Error systemFileError(const std::string& what, const std::string& path, int code) {
    return fileError(what + " " + path, std::strerror(code));
}

// The first byte offset of a "Content-Range: bytes N-M/L" value.
std::optional<std::int64_t> contentRangeStart(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string text = kit::trimWhitespaceAndNewlines(*value);
    if (!kit::hasPrefixCaseInsensitive(text, "bytes ")) return std::nullopt;
    text = kit::trimWhitespaceAndNewlines(text.substr(6));
    std::size_t dash = text.find('-');
    if (dash == 0 || dash == std::string::npos) return std::nullopt;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        start = start * 10 + (text[i] - '0');
    }
    return start;
}

}  // namespace

DownloadOperation::DownloadOperation(std::shared_ptr<Download> download,
                                     std::weak_ptr<DownloadOperationDelegate> delegate)
    : download_(std::move(download)), delegate_(std::move(delegate)) {}

DownloadOperation::~DownloadOperation() {
    if (downloading_) cancelDownload();
}

void DownloadOperation::main() {
    // The connection reports on the run loop of the thread that makes it: the main one.
    auto self = std::static_pointer_cast<DownloadOperation>(shared_from_this());
    if (!kit::RunLoop::main()->perform([self] { self->startOnMainThread(); })) finish();
}

void DownloadOperation::cancelDownload() {
    KIT_LOG("canceling download");
    std::shared_ptr<kit::URLConnection> connection;
    {
        std::lock_guard lock(connectionMutex_);
        connection = std::move(connection_);
    }
    if (connection) connection->cancel();
    downloading_ = false;
}

std::optional<kit::Error> DownloadOperation::destinationRefusal(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (parent != kit::Sandbox::documentsDirectory()) {
        return fileError("The download's file is not in Documents: " + path,
                         "Downloads are saved directly in the Documents folder.");
    }
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
        return fileError("The download's file has no usable name: " + path,
                         "A download needs an ordinary file name.");
    }
    return std::nullopt;
}

kit::URLRequest DownloadOperation::requestForDownload(const Download& download,
                                                      std::int64_t* rangeStart) {
    kit::URLRequest request(download.url());
    if (download.postRequest()) {
        request = *download.postRequest();
        request.setHTTPMethod("POST");
    } else {
        request.setHTTPMethod("GET");
    }
    request.addValue(UserAgentTable::deviceUserAgent(), "User-Agent");
    // The file must hold the server's bytes, so that Range offsets count what is on disk.
    request.setValue("identity", "Accept-Encoding");

    bool post = request.HTTPMethod() == "POST";
    switch (kit::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus()) {
        case kit::NetworkStatus::ReachableViaWWAN:
            request.setTimeoutInterval(post ? 180 : 120);
            break;
        case kit::NetworkStatus::ReachableViaWiFi:
            request.setTimeoutInterval(60);
            break;
        case kit::NetworkStatus::NotReachable:
            break;
    }

    if (rangeStart) *rangeStart = -1;
    if (DownloadRecords::recordWithPath(download.localFilepath()) && download.progress() > 0) {
        // Resume from what is really on disk, exact at any size.
        struct stat status {};
        std::int64_t length = 0;
        if (::lstat(download.localFilepath().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            length = status.st_size;
        }
        request.setValue("bytes=" + std::to_string(length) + "-", "Range");
        if (rangeStart) *rangeStart = length;
    }
    return request;
}

void DownloadOperation::startOnMainThread() {
    if (isCancelled()) {
        finish();
        return;
    }
    if (downloading_) {
        KIT_LOG("already downloading");
        return;
    }
    downloading_ = true;
    localFilepath_ = download_->localFilepath();
    totalBytes_ = -1;
    if (auto refusal = destinationRefusal(localFilepath_)) {
        failWith(*refusal, false);
        return;
    }
    std::shared_ptr<kit::URLConnection> connection;
    {
        std::lock_guard lock(connectionMutex_);
        kit::URLRequest request = requestForDownload(*download_, &rangeStart_);
        resumeProgress_ = rangeStart_ >= 0;
        auto self = std::static_pointer_cast<DownloadOperation>(shared_from_this());
        connection_ = kit::URLConnection::connectionWithRequest(std::move(request), self);
        connection = connection_;
    }
    if (!connection) {
        failWith(fileError("The download could not be started.", "No connection could be made."),
                 false);
    }
}

std::optional<kit::Error> DownloadOperation::openFile(bool append) {
    struct stat status {};
    bool existed = ::lstat(localFilepath_.c_str(), &status) == 0;
    if (int fault =
            kit::FileManager::injectedFault(kit::FileOperation::openForWriting, localFilepath_)) {
        return systemFileError("Could not open", localFilepath_, fault);
    }
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    kit::UniqueFd fd(::open(localFilepath_.c_str(), flags, 0600));
    if (fd.get() < 0) return systemFileError("Could not open", localFilepath_, errno);
    if (!existed) {
        kit::FileManager::defaultManager()->setProtection(kit::NSFileProtectionCompleteUnlessOpen,
                                                          localFilepath_);
    }
    off_t at = 0;
    if (append) {
        at = ::lseek(fd.get(), 0, SEEK_END);
        if (at < 0) return systemFileError("Could not seek in", localFilepath_, errno);
    } else if (::ftruncate(fd.get(), 0) != 0) {
        return systemFileError("Could not truncate", localFilepath_, errno);
    }
    file_ = std::move(fd);
    offset_ = at;
    advisedTo_ = at;
    return std::nullopt;
}

std::optional<kit::Error> DownloadOperation::writeChunk(const kit::Data& data) {
    const auto* bytes = data.bytes();
    std::size_t left = data.length();
    if (int fault = kit::FileManager::injectedFault(kit::FileOperation::write, localFilepath_)) {
        return systemFileError("Could not write", localFilepath_, fault);
    }
    while (left > 0) {
        ssize_t n = ::write(file_.get(), bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return systemFileError("Could not write", localFilepath_, n < 0 ? errno : EIO);
        bytes += n;
        left -= std::size_t(n);
        offset_ += n;
    }
    if (offset_ - advisedTo_ >= kCacheAdviceWindow) adviseCache();
    return std::nullopt;
}

void DownloadOperation::adviseCache() {
    // Keeps a large body out of the page cache once it is on disk. The advice starts the
    // write-back of what it covers and drops only pages already written back, so advising each
    // chunk as it is written would start one small write-back per chunk and drop nothing. Once a
    // window is written, it covers that window (starting its write-back) and the one before,
    // whose write-back the previous advice started (dropping it).
    std::int64_t from = std::max<std::int64_t>(0, advisedTo_ - kCacheAdviceWindow);
    if (int error = ::posix_fadvise(file_.get(), from, offset_ - from, POSIX_FADV_DONTNEED)) {
        KIT_LOG("fcntl(%d, F_NOCACHE, %d) returned error %d: %s", file_.get(), 1, error,
                std::strerror(error));
    }
    advisedTo_ = offset_;
}

void DownloadOperation::didReceiveResponse(
    kit::URLConnection&, const std::shared_ptr<const kit::URLResponse>& response) {
    auto http = std::dynamic_pointer_cast<const kit::HTTPURLResponse>(response);
    statusCode_ = http ? http->statusCode() : 0;
    std::int64_t length = response->expectedContentLength();
    bool coded = http && http->valueForHTTPHeaderField("Content-Encoding").has_value();
    if (coded) length = -1;  // the length on the wire is not the length of the file
    if (totalBytes_ == -1) totalBytes_ = length;
    KIT_LOG("total number of bytes: %" PRId64, totalBytes_);

    bool append = false;
    if (rangeStart_ >= 0) {
        // A resumed request: append only what continues the partial file exactly, start over
        // on a whole body, and leave the partial file alone on anything else.
        if (statusCode_ == 206 &&
            contentRangeStart(http->valueForHTTPHeaderField("Content-Range")) == rangeStart_) {
            append = true;
        } else if (statusCode_ != 200) {
            if (statusCode_ == 404) {
                download_->setErrorMsg("404 - (URL is not longer valid) " +
                                       response->url().absoluteString());
            }
            cancelDownload();
            failQuietly();
            return;
        }
    }
    if (auto error = openFile(append)) {
        cancelDownload();
        failWith(*error, false);
        return;
    }
    if (append && length >= 0) totalBytes_ = offset_ + length;
    if (!append && rangeStart_ >= 0) totalBytes_ = length;
    rangeStart_ = -1;  // a further response on this connection starts afresh or appends
    download_->setSize(float(totalBytes_));
    download_->setExpectedBytes(totalBytes_);
    download_->setBytesReceived(offset_);
    if (statusCode_ == 404) {
        download_->setErrorMsg("404 - (URL is not longer valid) " +
                               response->url().absoluteString());
    }
    resumeProgress_ = http && http->valueForHTTPHeaderField("Accept-Ranges").has_value();
}

std::optional<kit::CachedURLResponse> DownloadOperation::willCacheResponse(
    kit::URLConnection&, const kit::CachedURLResponse&) {
    return std::nullopt;
}

void DownloadOperation::didReceiveData(kit::URLConnection&, const kit::Data& data) {
    if (isCancelled()) {
        file_.reset();
        cancelDownload();
        ended_ = true;
        finish();
        return;
    }
    if (file_.get() < 0) return;
    if (auto error = writeChunk(data)) {
        cancelDownload();
        failWith(*error, false);
        return;
    }
    download_->setBytesReceived(offset_);
    download_->setProgress(totalBytes_ == -1 ? float(offset_)
                                             : float(offset_) / float(totalBytes_));
    if (auto delegate = delegate_.lock()) delegate->downloadOperationDidMakeProgress(*this);
}

void DownloadOperation::end() {
    if (file_.get() >= 0 && offset_ > advisedTo_) adviseCache();
    file_.reset();
    {
        std::lock_guard lock(connectionMutex_);
        connection_.reset();
    }
    downloading_ = false;
    if (!ended_) {
        ended_ = true;
        finish();
    }
}

void DownloadOperation::didFinishLoading(kit::URLConnection&) {
    if (ended_) return;
    end();
    auto delegate = delegate_.lock();
    if (!delegate) return;
    if (statusCode_ == 200 || statusCode_ == 206) {
        delegate->downloadOperationDidFinish(*this);
    } else {
        delegate->downloadOperationDidFail(*this);
    }
}

void DownloadOperation::didFailWithError(kit::URLConnection&, const kit::Error& error) {
    if (ended_) return;
    failWith(error, true);
}

void DownloadOperation::failQuietly() {
    end();
    if (auto delegate = delegate_.lock()) delegate->downloadOperationDidFail(*this);
}

void DownloadOperation::failWith(const kit::Error& error, bool notify) {
    end();
    std::string description = error.localizedDescription();
    std::string reason = failureReason(error);
    KIT_LOG("download failed with error: %s / %s", description.c_str(), reason.c_str());
    download_->setErrorMsg("Download failed: " + description + " / " + reason);
    if (auto delegate = delegate_.lock()) delegate->downloadOperationDidFail(*this);
    if (notify) {
        kit::LocalNotification notification;
        notification.alertBody = download_->errorMsg();
        notification.soundName = "sound_marked.aif";
        kit::Application::shared().presentLocalNotificationNow(notification);
    }
}

}  // namespace tavrin
