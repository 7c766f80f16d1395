#pragma once

// The receiving side of a J-PAKE pairing: this device shows a code, the user types it on a
// computer already signed in to the sync account, the two run J-PAKE through one message slot
// of the pairing service, and the computer sends the account's credentials encrypted under the
// agreed key.
//
// The slot is addressed by a short channel id. Each side writes its message with PUT and reads
// the other's with GET; the slot's ETag changes with every write, so a GET naming the ETag of
// one's own last message gets 304 until the peer has replaced it. The exchange, in seven steps:
// ask for a channel; write "receiver1" (then the code is shown); poll for "sender1"; write
// "receiver2"; poll for "sender2" (which gives the key); write "receiver3", the key
// confirmation; poll for "sender3", the credentials. Polls run on timers of the main run loop:
// the first GET `pollDelay` ms after a PUT, the next `pollInterval` ms after a 304, at most
// `initialPollRetries` GETs while waiting for "sender1" and `pollRetries` for the others, and
// never two timers at once. Failures are reported to the service through the `JPAKEReporter`.
//
// Every request goes through the URL-loading system (through Tor), with the server's certificate
// checked whatever the user set, and carries "X-KeyExchange-Id" with the client identifier.
//
// A client runs one exchange at a time; a failed one may be started again (new channel, new
// secret, same identifier). Destroying it cancels its requests and its timer. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Weave/jpake/JPAKEClientDelegate.h"
#include "Weave/jpake/JPAKEParty.h"
#include "Weave/jpake/JPAKEReporter.h"
#include "kit/foundation/Data.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Value.h"
#include "kit/net/HTTPRequest.h"
#include "kit/net/HTTPRequestQueue.h"

namespace tavrin {

class JPAKEClient {
  public:
    static constexpr const char* kErrorDomain = "JPAKEClientErrorDomain";
    // The Info.plist key of the pairing service's https base URL, for the client and the
    // process's one reporter.
    static constexpr const char* kServiceURLKey = "PairingServiceURL";
    enum ErrorCode : long {
        kArithmeticError = -1,          // the party cannot be made, or refuses a peer's step
        kUnexpectedServerResponse = 1,  // an HTTP status the step does not expect
        kInvalidServerResponse = 2,     // a peer message that fails validation
        kTimeoutError = 3,              // the poll budget is spent
        kInvalidCryptoPayload = 4,      // the final payload cannot be decoded, authenticated or decrypted
        kUnableToRequestChannel = 5,    // the channel request failed in transport
    };

    // A client of the pairing service at `server` (its base URL) that tells `delegate` (not
    // owned; it must outlive the client or be its owner) and reports through `reporter`.
    JPAKEClient(kit::URL server, JPAKEClientDelegate* delegate,
                std::shared_ptr<JPAKEReporter> reporter);
    ~JPAKEClient();
    JPAKEClient(const JPAKEClient&) = delete;
    JPAKEClient& operator=(const JPAKEClient&) = delete;

    // Switches off the HTTP client's network-activity indicator for the whole process, then
    // asks for a new channel.
    void start();
    // Cancels every request and the poll timer, then tells the delegate `clientDidCancel`.
    void cancel();
    // The same without telling the delegate.
    void abort();
    // Cancels, forgets the channel, secret, party, ETag and key, draws a new client identifier
    // and starts again.
    void restart();

    // The poll settings (counts of GETs, and milliseconds).
    std::uint64_t initialPollRetries() const { return initialPollRetries_; }
    void setInitialPollRetries(std::uint64_t count) { initialPollRetries_ = count; }
    std::uint64_t pollRetries() const { return pollRetries_; }
    void setPollRetries(std::uint64_t count) { pollRetries_ = count; }
    std::uint64_t pollDelay() const { return pollDelay_; }
    void setPollDelay(std::uint64_t milliseconds) { pollDelay_ = milliseconds; }
    std::uint64_t pollInterval() const { return pollInterval_; }
    void setPollInterval(std::uint64_t milliseconds) { pollInterval_ = milliseconds; }

    // What the client identifies itself with (empty when the generator failed).
    const std::string& clientIdentifier() const { return clientIdentifier_; }
    // Whether a poll timer is pending.
    bool hasPendingTimer() const { return timer_ && timer_->isValid(); }

    // The checks of a peer message, each sending its own reports; the expected types are
    // "sender1", "sender2" and "sender3".
    bool validateBasicMessage(const kit::Value& message);
    bool validateDesktopMessageOne(const kit::Value& message);
    bool validateDesktopMessageTwo(const kit::Value& message);
    bool validateDesktopMessageThree(const kit::Value& message);
    // The JSON value of a "sender3" payload decrypted under the client's own key (`key` is not
    // consulted), or error 4 after its report.
    kit::Result<kit::Value> decryptPayload(const kit::Value& payload, const kit::Data& key);

    // {"type": type, "payload": payload}.
    static kit::Value messageWithType(const std::string& type, const kit::Value& payload);
    // The error of this domain with `code` and its text.
    static kit::Error errorWithCode(long code, const std::string& description);
    // True when `request` failed because it was cancelled.
    static bool requestWasCancelled(const kit::HTTPRequest& request);

    // Writes a request's status, texts and headers to the console (for debugging; not called).
    static void logResponse(const kit::HTTPRequest& request);
    static void logFailedRequest(const kit::HTTPRequest& request);

  private:
    using Handler = void (JPAKEClient::*)(kit::HTTPRequest&);
    using Validator = bool (JPAKEClient::*)(const kit::Value&);

    // The steps and their answers.
    void requestChannel();
    void requestChannelDidFinish(kit::HTTPRequest& request);
    void requestChannelDidFail(kit::HTTPRequest& request);
    void putMessageOne();
    void putMessageOneDidFinish(kit::HTTPRequest& request);
    void putMessageOneDidFail(kit::HTTPRequest& request);
    void getDesktopMessageOne();
    void getDesktopMessageOneDidFinish(kit::HTTPRequest& request);
    void getDesktopMessageOneDidFail(kit::HTTPRequest& request);
    void putMobileMessageTwo(const kit::Value& payload);
    void putMobileMessageTwoDidFinish(kit::HTTPRequest& request);
    void putMobileMessageTwoDidFail(kit::HTTPRequest& request);
    void getDesktopMessageTwo();
    void getDesktopMessageTwoDidFinish(kit::HTTPRequest& request);
    void getDesktopMessageTwoDidFail(kit::HTTPRequest& request);
    void putMobileMessageThree();
    void putMobileMessageThreeDidFinish(kit::HTTPRequest& request);
    void putMobileMessageThreeDidFail(kit::HTTPRequest& request);
    void getDesktopMessageThree();
    void getDesktopMessageThreeDidFinish(kit::HTTPRequest& request);
    void getDesktopMessageThreeDidFail(kit::HTTPRequest& request);

    // The steps' common parts.
    void putMessage(const std::string& type, const kit::Value& payload, bool first,
                    Handler finished, Handler failed);
    // A PUT's answer: on 200 or 412 with an ETag, takes the ETag and starts the first poll;
    // otherwise fails with code 1 (after a report, unless the status is refused without one) and
    // answers false.
    bool putAnswered(kit::HTTPRequest& request, bool reportRefusal, void (JPAKEClient::*poll)());
    void getPeerMessage(Handler finished, Handler failed);
    // Handles a GET answer: the validated message on 200, another poll or the timeout on 304;
    // nil when the exchange has ended.
    std::optional<kit::Value> peerMessage(kit::HTTPRequest& request, std::uint64_t budget,
                                          Validator validate, void (JPAKEClient::*poll)());
    void transportFailed(kit::HTTPRequest& request);
    void startPollTimer(std::uint64_t milliseconds, void (JPAKEClient::*poll)());
    void dropTimer();
    void queueRequest(const std::shared_ptr<kit::HTTPRequest>& request);
    void fail(const kit::Error& error);
    void fail(long code);
    void stopEverything();

    bool validateMessage(const kit::Value& message, const char* type,
                         const std::function<bool(const kit::Value&)>& payloadIsValid,
                         bool reportPayloadThatIsNoDictionary);

    void reportTimeoutError();
    void reportInvalidMessageError();
    void reportWrongMessageError();
    void reportKeyMismatchError();
    void reportUnexpectedServerResponse();
    void report(const char* text);

    kit::URL server_;
    JPAKEClientDelegate* delegate_;
    std::shared_ptr<JPAKEReporter> reporter_;
    std::uint64_t pollRetryCount_ = 0;
    std::shared_ptr<kit::Timer> timer_;
    std::optional<std::string> channel_;
    std::string secret_;
    std::string clientIdentifier_;
    std::shared_ptr<JPAKEParty> party_;
    std::optional<std::string> etag_;
    std::optional<kit::Data> key_;
    std::uint64_t initialPollRetries_ = 300;
    std::uint64_t pollRetries_ = 10;
    std::uint64_t pollDelay_ = 2000;
    std::uint64_t pollInterval_ = 1000;
    kit::HTTPRequestQueue queue_;
};

}  // namespace tavrin
