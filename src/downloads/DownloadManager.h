#pragma once

// The app's one download queue.
//
// `arrDownloads` holds the downloads queued or running, in the order queued: its count is what
// the app's lifecycle looks at (a keep-alive sound while the app is away, the icon badge, the
// warning before the background time runs out). Each queued download gets a DownloadOperation on
// the queue, as many running at once as the user default "concurrentDownloads" says (1 when it
// is absent or below 1). The manager tells every delegate, in the order added, of each queueing,
// stop, progress, finish and failure; a finish or failure also shows a local notification and
// sets the app's badge, and while the app is away the keep-alive sound plays as long as
// downloads remain. Main thread.

#include <functional>
#include <memory>
#include <vector>

#include "downloads/Download.h"
#include "downloads/DownloadManagerDelegate.h"
#include "downloads/DownloadOperationDelegate.h"
#include "kit/foundation/OperationQueue.h"

namespace tavrin {

class DownloadManager : public DownloadOperationDelegate,
                        public std::enable_shared_from_this<DownloadManager> {
  public:
    // The one download queue, made on first use.
    static std::shared_ptr<DownloadManager> sharedDownloadManager();

    // A queue with the width the user default gives; use sharedDownloadManager() in the app.
    DownloadManager();

    // The downloads queued or running, in the order queued.
    const std::vector<std::shared_ptr<Download>>& arrDownloads() const { return arrDownloads_; }
    // Replaces the list without queueing anything (for the lifecycle's tests).
    void setArrDownloads(std::vector<std::shared_ptr<Download>> downloads) {
        arrDownloads_ = std::move(downloads);
    }

    // Adds a delegate at the end (one already added stays where it is).
    void addDelegate(const std::shared_ptr<DownloadManagerDelegate>& delegate);
    void removeDelegate(const std::shared_ptr<DownloadManagerDelegate>& delegate);
    // The delegates, in the order added.
    const std::vector<std::shared_ptr<DownloadManagerDelegate>>& delegates() const {
        return delegates_;
    }

    // Queues `download`; it starts as soon as the queue has room. A download already queued, or
    // one whose file another queued download writes, is refused (logged; no delegate is told).
    void queueDownload(const std::shared_ptr<Download>& download);
    // Takes a queued or running download out and cancels every operation of its source address.
    void stopDownload(const std::shared_ptr<Download>& download);

    // How the keep-alive sound is switched: `playSilently` sets its volume to 0 and plays it,
    // `stop` stops it. The sound lives in a folder beside this one, so the app connects the two.
    void setKeepAliveSound(std::function<void()> playSilently, std::function<void()> stop) {
        playKeepAlive_ = std::move(playSilently);
        stopKeepAlive_ = std::move(stop);
    }

    // The queue of operations.
    const std::shared_ptr<kit::OperationQueue>& operationQueue() const { return operationQueue_; }
    // The last width applied to the queue.
    int width() const { return width_; }

    void downloadOperationDidFinish(DownloadOperation& operation) override;
    void downloadOperationDidFail(DownloadOperation& operation) override;
    void downloadOperationDidMakeProgress(DownloadOperation& operation) override;

  private:
    void applyWidth();
    // Removes `download` from the list; false when it was not there.
    bool take(const std::shared_ptr<Download>& download);
    // Whether a notification may be shown and the badge set (always before system version 8).
    static bool mayNotify();
    // While the app is away, plays the keep-alive sound while downloads remain and stops it
    // when none does.
    void switchKeepAliveSound();
    template <typename Call>
    void tellDelegates(Call call);

    std::vector<std::shared_ptr<Download>> arrDownloads_;
    std::vector<std::shared_ptr<DownloadManagerDelegate>> delegates_;
    std::shared_ptr<kit::OperationQueue> operationQueue_;
    int width_ = 1;
    std::function<void()> playKeepAlive_;
    std::function<void()> stopKeepAlive_;
};

}  // namespace tavrin
