#pragma once

// Sends the pairing's failure reports to the pairing service: one POST "/report" per report,
// carrying the report text, the client identifier and the channel id in the headers
// "X-KeyExchange-Log", "X-KeyExchange-Id" and "X-KeyExchange-Cid", each only when known. What
// the service answers, and whether the report arrives at all, is ignored.
//
// One reporter serves every pairing client of the process; it has its own request queue, so a
// report outlives the client that made it. Like every pairing request, a report goes through
// the URL-loading system (through Tor) with the server's certificate checked. Main thread.

#include <optional>
#include <string>

#include "kit/foundation/URL.h"
#include "kit/net/HTTPRequestQueue.h"

namespace tavrin {

class JPAKEReporter {
  public:
    // Reports to `server`, the pairing service's base URL (its path is replaced by "/report").
    explicit JPAKEReporter(kit::URL server);
    // Cancels the reports still on their way.
    ~JPAKEReporter();
    JPAKEReporter(const JPAKEReporter&) = delete;
    JPAKEReporter& operator=(const JPAKEReporter&) = delete;

    // Queues the report of `message` for the client `session` on `channel`.
    void reportMessage(const std::optional<std::string>& message,
                       const std::optional<std::string>& session,
                       const std::optional<std::string>& channel);

    // Whether a report is still on its way.
    bool hasPendingReports() const { return !queue_.operations().empty(); }

    // The outcome of a report: nothing is done with it.
    void requestFinished(kit::HTTPRequest& request);
    void requestFailed(kit::HTTPRequest& request);

  private:
    kit::URL server_;
    kit::HTTPRequestQueue queue_;
};

}  // namespace tavrin
