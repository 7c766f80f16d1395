#pragma once

// The one object that runs and watches the in-process tor.
//
// `TorController` chooses the control and SOCKS ports of this launch, starts the tor thread, and
// keeps a connection to tor's control port: it dials, proves to tor (and tor to it) that both read
// the control cookie (SAFECOOKIE), then polls the bootstrap progress every 0.15 s and shows each
// step in the browser container until tor reports 100 %. Then it opens the home page and from
// there on asks every 5 s for tor's relay connections, sending "SIGNAL HUP" and dialling again
// when an answer is bad or late or the network comes back; it dials again when the app returns
// to the foreground, and sends "SIGNAL NEWNYM" on the user's request.
//
// Every reply is handled in one place, `handleReply`, which reads like the table it implements.
// There is one check timer: arming it replaces the pending one, so a HUP or a new identity never
// adds a second polling chain; an answer never cancels a redial or HUP that is on its way. An
// authentication that tor refuses before the first 100 % is tried again with a fresh cookie a few
// times; after that the app ends (user default "appCrashed" stored as NO first). When tor's thread
// ends (tor refused its configuration, or stopped), the container is told once with tor's reason
// and the client stops: no timer, no dial, nothing more until the process ends.
//
// Everything here runs on the main thread: the socket and the timers are on the main run loop and
// the reachability notification arrives on the main queue. Other threads only read the two
// ports, which never change after `make`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/Clock.h"
#include "kit/foundation/ObserverToken.h"
#include "kit/net/NetSocket.h"
#include "tor/TorControlReplyReader.h"
#include "tor/TorControllerDelegate.h"
#include "tor/TorSafeCookie.h"

namespace kit {
class Reachability;
class Thread;
class Timer;
}  // namespace kit

namespace tavrin {

class TorController : public kit::NetSocketDelegate,
                      public std::enable_shared_from_this<TorController> {
  public:
    // Makes the thread that runs tor for the given ports (tests give one that runs no tor).
    using TorThreadFactory = std::function<std::shared_ptr<kit::Thread>(std::uint64_t controlPort,
                                                                        std::uint64_t socksPort)>;

    // What the pending check timer will do when it fires.
    enum class CheckAction { none, checkTor, activateTorCheckLoop, hupTor };

    // The port ranges of a launch.
    static constexpr std::uint64_t kFirstControlPort = 49153;
    static constexpr std::uint64_t kFirstSocksPort = 57344;
    static constexpr std::uint64_t kPortRangeSize = 8190;
    // How often an authentication refused before the first 100 % is tried again.
    static constexpr int kAuthenticationRetries = 5;

    // Chooses the ports, clears the flags and starts watching network reachability. Without a
    // factory, tor runs on a TorWrapper.
    static std::shared_ptr<TorController> make(std::weak_ptr<TorControllerDelegate> delegate,
                                               TorThreadFactory torThreadFactory = {});
    ~TorController() override;
    TorController(const TorController&) = delete;
    TorController& operator=(const TorController&) = delete;

    // Starts the tor thread (once per launch) and dials its control port 0.15 s later.
    void startTor();

    // The SOCKS port of this launch (any thread).
    std::uint64_t torSocksPort() const { return torSocksPort_; }
    // The control port of this launch (any thread).
    std::uint64_t torControlPort() const { return torControlPort_; }
    // True from tor's first report of 100 % on.
    bool didFirstConnect() const { return didFirstConnect_; }
    // The background flag set by the app's lifecycle.
    bool appInBackground() const { return appInBackground_; }
    void setAppInBackground(bool inBackground) { appInBackground_ = inBackground; }
    // True once the current connection has authenticated.
    bool controllerIsAuthenticated() const { return authStep_ == AuthStep::authenticated; }
    // The tor thread, once started.
    std::shared_ptr<kit::Thread> torThread() const { return torThread_; }

    // The app became active: reconnect 0.25 s later.
    void appDidBecomeActive2();
    // The app entered the background: cancel the pending check.
    void disableTorCheckLoop2();
    // One background check: sets the background flag and asks for the relay connections.
    void checkTorInBackground();
    // Sends "SIGNAL HUP" and reconnects 1 s later.
    void hupTor();
    // Sends "SIGNAL NEWNYM" (the user's "New Identity").
    void requestNewTorIdentity();

    // Dials the control port (a fresh connection, unauthenticated).
    void activateTorCheckLoop();
    // Closes the connection and cancels the pending check.
    void disableTorCheckLoop();
    // The periodic check: bootstrap progress before the first 100 %, relay connections after.
    void checkTor();
    // No answer to a relay-connection query in time: HUP.
    void checkTorStatusTimeout();
    // The network's reachability changed: HUP when it is reachable now.
    void reachabilityChanged();

    // What the pending check timer will do, and when (the manual clock's time in tests).
    CheckAction pendingCheckAction() const;
    std::optional<kit::TimeInterval> pendingCheckFireDate() const;
    // True while a relay-connection query waits for its answer under the 3 s timeout.
    bool isStatusTimeoutPending() const;
    // The last whole reply of tor that the client handled, for diagnostics.
    const std::string& lastReply() const { return lastReply_; }
    // The bytes read from tor on the current connection, for diagnostics.
    std::size_t bytesReceived() const { return bytesReceived_; }

    // tor's thread has ended (its own thread posts this to the main thread): tells the container
    // with `reason` and stops every timer and the connection for good.
    void torDidEnd(const std::string& reason);
    // True once tor's thread has ended.
    bool torHasEnded() const { return torHasEnded_; }

    // The control connection's events.
    void netsocketConnected(kit::NetSocket& socket) override;
    void netsocketDisconnected(kit::NetSocket& socket) override;
    void netsocketDataAvailable(kit::NetSocket& socket, std::size_t count) override;
    void netsocketDataSent(kit::NetSocket& socket) override;

    struct Token {};
    TorController(Token, std::weak_ptr<TorControllerDelegate> delegate,
                  TorThreadFactory torThreadFactory);

  private:
    // Where the current connection stands in authenticating.
    enum class AuthStep {
        none,              // dialling, or nothing sent yet
        waitingForCookie,  // connected; tor has not written this launch's cookie yet
        challengeSent,     // AUTHCHALLENGE sent
        authenticateSent,  // AUTHENTICATE sent
        authenticated,
        refused,  // refused after the first 100 %; waiting for the HUP
    };

    // The reply table: one whole reply of tor, by the state of the connection.
    void handleReply(const std::string& reply);
    void handleChallengeReply(const std::string& reply);
    void authenticationRefused(const std::string& reply);
    // Sends the challenge once this launch's cookie can be read; else waits 0.05 s and looks again.
    void authenticateWhenCookieIsReady();
    [[noreturn]] void quitAfterFailedAuthentication();

    void send(const std::string& command);
    void armCheckTimer(kit::TimeInterval seconds, CheckAction action);
    // Arms the next check after an answer, unless a redial or HUP is already on its way.
    void armCheckAfterReply(kit::TimeInterval seconds);
    void cancelCheckTimer();
    void armStatusTimeout();
    void cancelStatusTimeout();
    void cancelCookieTimer();
    void observeReachability();

    std::weak_ptr<TorControllerDelegate> delegate_;
    TorThreadFactory torThreadFactory_;
    std::uint64_t torControlPort_ = 0;
    std::uint64_t torSocksPort_ = 0;
    bool didFirstConnect_ = false;
    // Read by the settings code on loading threads as well as the main thread.
    std::atomic<bool> appInBackground_{false};
    std::shared_ptr<kit::Thread> torThread_;
    std::shared_ptr<kit::NetSocket> mSocket_;
    std::shared_ptr<kit::Timer> torCheckLoopTimer_;
    CheckAction checkAction_ = CheckAction::none;
    std::shared_ptr<kit::Timer> torStatusTimeoutTimer_;
    std::shared_ptr<kit::Timer> cookieTimer_;
    std::shared_ptr<kit::Reachability> reachability_;
    kit::ObserverToken reachabilityObservation_;

    AuthStep authStep_ = AuthStep::none;
    std::optional<TorSafeCookie> safeCookie_;
    TorControlReplyReader reader_;
    std::string lastReply_;
    std::size_t bytesReceived_ = 0;
    bool torHasEnded_ = false;
    int cookieWaits_ = 0;
    int authenticationRetries_ = 0;
    // When startTor ran, on the clock the file system stamps files with.
    std::optional<std::int64_t> torStartedAtNanoseconds_;
};

}  // namespace tavrin
