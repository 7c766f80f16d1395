#include "tor/TorController.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "kit/device/TerminationInterceptor.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Thread.h"
#include "kit/foundation/Timer.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/net/Reachability.h"
#include "tor/TorWrapper.h"

namespace tavrin {

namespace {

// Seconds of the steps of the control client.
constexpr kit::TimeInterval kDialDelay = 0.15;
constexpr kit::TimeInterval kBootstrapPollInterval = 0.15;
constexpr kit::TimeInterval kMonitorInterval = 5;
constexpr kit::TimeInterval kStatusTimeout = 3;
constexpr kit::TimeInterval kRefusedHupDelay = 2.5;
constexpr kit::TimeInterval kHupRedialDelay = 1;
constexpr kit::TimeInterval kForegroundRedialDelay = 0.25;
constexpr kit::TimeInterval kCookieWaitStep = 0.05;
// How long a connection waits for tor to write its cookie before counting as refused: tor writes
// it milliseconds after opening the port, so this is only reached when cookies are switched off.
constexpr int kCookieWaitSteps = 100;
// tor's control cookie is 32 bytes.
constexpr std::size_t kCookieLength = 32;
// Draws per port before taking a taken one anyway (tor then fails to start, as it would).
constexpr int kPortDraws = 64;

// True when nothing is bound to 127.0.0.1:port now (probed by binding it, as tor will).
bool isPortFree(std::uint64_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

// A random port in [first, first + kPortRangeSize) that is free at the moment it is chosen.
std::uint64_t choosePort(std::uint64_t first, std::uint64_t avoid) {
    std::random_device random;
    std::uint64_t port = first;
    for (int draw = 0; draw < kPortDraws; ++draw) {
        port = static_cast<std::uint64_t>(random()) % TorController::kPortRangeSize + first;
        if (port != avoid && isPortFree(port)) return port;
    }
    KIT_LOG("[tor] No free port found in %llu..%llu", static_cast<unsigned long long>(first),
            static_cast<unsigned long long>(first + TorController::kPortRangeSize - 1));
    return port;
}

// The file system's idea of now (file times come from the coarse real-time clock).
std::int64_t fileClockNowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::optional<std::int64_t> modificationNanoseconds(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool beginsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The first line of a reply, without its line end.
std::string firstLine(const std::string& reply) {
    std::string line = reply.substr(0, reply.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::size_t lineCount(const std::string& reply) {
    std::size_t lines = static_cast<std::size_t>(std::count(reply.begin(), reply.end(), '\n'));
    return (!reply.empty() && reply.back() != '\n') ? lines + 1 : lines;
}

}  // namespace

std::shared_ptr<TorController> TorController::make(std::weak_ptr<TorControllerDelegate> delegate,
                                                   TorThreadFactory torThreadFactory) {
    auto controller =
        std::make_shared<TorController>(Token{}, std::move(delegate), std::move(torThreadFactory));
    controller->observeReachability();
    return controller;
}

TorController::TorController(Token, std::weak_ptr<TorControllerDelegate> delegate,
                             TorThreadFactory torThreadFactory)
    : delegate_(std::move(delegate)), torThreadFactory_(std::move(torThreadFactory)) {
    if (!torThreadFactory_) {
        torThreadFactory_ = [this](std::uint64_t controlPort, std::uint64_t socksPort) {
            std::weak_ptr<TorController> weak = weak_from_this();
            return std::make_shared<TorWrapper>(
                controlPort, socksPort, [weak](const std::string& reason) {
                    kit::performOnMainThread(
                        [weak, reason] {
                            if (auto self = weak.lock()) self->torDidEnd(reason);
                        },
                        false);
                });
        };
    }
    torControlPort_ = choosePort(kFirstControlPort, 0);
    torSocksPort_ = choosePort(kFirstSocksPort, torControlPort_);
}

TorController::~TorController() {
    cancelCheckTimer();
    cancelStatusTimeout();
    cancelCookieTimer();
    if (reachability_) reachability_->stopNotifier();
    if (mSocket_) mSocket_->close();
}

void TorController::observeReachability() {
    reachability_ = kit::Reachability::reachabilityForInternetConnection();
    std::weak_ptr<TorController> weak = weak_from_this();
    reachabilityObservation_ = kit::NotificationCenter::defaultCenter()->addObserver(
        std::string(kit::kReachabilityChangedNotification), reachability_.get(),
        [weak](const kit::Notification&) {
            if (auto self = weak.lock()) self->reachabilityChanged();
        });
    reachability_->startNotifier();
}

// --- starting and dialling --------------------------------------------------------------------

void TorController::startTor() {
    cancelCheckTimer();
    cancelStatusTimeout();
    if (torThread_) {
        torThread_->cancel();
        torThread_.reset();
    }
    // A cookie left by an earlier run would be refused by the new tor; it writes its own.
    ::unlink(TorWrapper::cookiePath().c_str());
    torStartedAtNanoseconds_ = fileClockNowNanoseconds();
    torThread_ = torThreadFactory_(torControlPort_, torSocksPort_);
    if (torThread_) torThread_->start();
    armCheckTimer(kDialDelay, CheckAction::activateTorCheckLoop);
}

void TorController::activateTorCheckLoop() {
    if (torHasEnded_) return;
    KIT_LOG("[tor] Checking Tor Control Port");
    authStep_ = AuthStep::none;
    safeCookie_.reset();
    reader_.reset();
    bytesReceived_ = 0;
    cancelCookieTimer();
    kit::NetSocket::ignoreBrokenPipes();
    if (mSocket_) mSocket_->close();
    mSocket_ = kit::NetSocket::netsocketConnectedToHost(
        "127.0.0.1", static_cast<std::uint16_t>(torControlPort_));
    mSocket_->scheduleOnCurrentRunLoop();
    mSocket_->setDelegate(weak_from_this());
}

void TorController::disableTorCheckLoop() {
    kit::NetSocket::ignoreBrokenPipes();
    if (mSocket_) {
        mSocket_->close();
        mSocket_.reset();
    }
    cancelCookieTimer();
    cancelCheckTimer();
}

void TorController::netsocketConnected(kit::NetSocket& socket) {
    if (&socket != mSocket_.get()) return;
    KIT_LOG("[tor] Control Port Connected");
    authStep_ = AuthStep::waitingForCookie;
    cookieWaits_ = 0;
    authenticateWhenCookieIsReady();
}

void TorController::netsocketDisconnected(kit::NetSocket& socket) {
    if (&socket != mSocket_.get()) return;
    KIT_LOG("[tor] Control Port Disconnected");
    if (checkAction_ == CheckAction::hupTor) {
        // tor closes a connection whose authentication it refused; the HUP armed for that
        // refusal redials in its own time.
        mSocket_->close();
        mSocket_.reset();
        cancelCookieTimer();
        return;
    }
    disableTorCheckLoop();
    // Not at once: while tor starts (or when it cannot) that would be a busy loop.
    armCheckTimer(kDialDelay, CheckAction::activateTorCheckLoop);
}

void TorController::netsocketDataAvailable(kit::NetSocket& socket, std::size_t) {
    if (&socket != mSocket_.get()) return;
    auto bytes = socket.readString();
    if (!bytes) return;
    bytesReceived_ += bytes->size();
    reader_.append(*bytes);
    auto keep = shared_from_this();
    while (mSocket_.get() == &socket) {
        auto reply = reader_.nextReply();
        if (!reply) break;
        handleReply(*reply);
    }
}

void TorController::netsocketDataSent(kit::NetSocket&) {}

// --- authentication ---------------------------------------------------------------------------

void TorController::authenticateWhenCookieIsReady() {
    cookieTimer_.reset();
    if (authStep_ != AuthStep::waitingForCookie) return;
    // Only a cookie this launch's tor wrote: tor opens its port a moment before it writes one.
    std::optional<kit::Data> cookie;
    auto written = modificationNanoseconds(TorWrapper::cookiePath());
    if (written && (!torStartedAtNanoseconds_ || *written >= *torStartedAtNanoseconds_)) {
        cookie = TorWrapper::readTorCookie();
        if (cookie && cookie->length() != kCookieLength) cookie.reset();
    }
    if (!cookie) {
        if (++cookieWaits_ > kCookieWaitSteps) {
            authenticationRefused("(no control cookie from tor)");
            return;
        }
        std::weak_ptr<TorController> weak = weak_from_this();
        cookieTimer_ = kit::Timer::scheduledTimer(kCookieWaitStep, false, [weak](kit::Timer&) {
            if (auto self = weak.lock()) self->authenticateWhenCookieIsReady();
        });
        return;
    }
    safeCookie_.emplace(cookie->toString());
    authStep_ = AuthStep::challengeSent;
    send(safeCookie_->challengeCommand());
}

void TorController::handleChallengeReply(const std::string& reply) {
    auto answer = safeCookie_->respond(reply);
    switch (answer.outcome) {
        case TorSafeCookie::Outcome::authenticate:
            authStep_ = AuthStep::authenticateSent;
            send(answer.command);
            return;
        case TorSafeCookie::Outcome::wrongServerHash:
            KIT_LOG(
                "[tor] Control Port: the server hash does not match the cookie; not "
                "authenticating");
            authenticationRefused(reply);
            return;
        case TorSafeCookie::Outcome::notAChallenge:
            authenticationRefused(reply);
            return;
    }
}

void TorController::authenticationRefused(const std::string& reply) {
    KIT_LOG("[tor] Control Port: Got unknown post-authenticate message %s", reply.c_str());
    safeCookie_.reset();
    if (didFirstConnect_) {
        authStep_ = AuthStep::refused;
        cancelCheckTimer();
        cancelStatusTimeout();
        armCheckTimer(kRefusedHupDelay, CheckAction::hupTor);
        return;
    }
    if (authenticationRetries_ < kAuthenticationRetries) {
        // The cookie may have been replaced under us: dial again and read it afresh.
        ++authenticationRetries_;
        KIT_LOG("[tor] Control Port: authentication refused, retrying (%d of %d)",
                authenticationRetries_, kAuthenticationRetries);
        authStep_ = AuthStep::none;
        disableTorCheckLoop();
        armCheckTimer(kDialDelay, CheckAction::activateTorCheckLoop);
        return;
    }
    quitAfterFailedAuthentication();
}

void TorController::torDidEnd(const std::string& reason) {
    if (torHasEnded_) return;
    torHasEnded_ = true;
    KIT_LOG("[tor] tor has stopped: %s", reason.c_str());
    disableTorCheckLoop();
    cancelStatusTimeout();
    if (auto delegate = delegate_.lock()) {
        if (auto container = delegate->browserViewController()) container->renderTorFailure(reason);
    }
}

void TorController::quitAfterFailedAuthentication() {
    disableTorCheckLoop();
    cancelStatusTimeout();
    auto defaults = kit::UserDefaults::standard();
    defaults->setBool(false, "appCrashed");
    defaults->synchronize();
    kit::terminateProcess(0);
}

// --- the reply table --------------------------------------------------------------------------

void TorController::handleReply(const std::string& reply) {
    lastReply_ = reply;
    switch (authStep_) {
        case AuthStep::none:
        case AuthStep::waitingForCookie:
        case AuthStep::refused:
            // Nothing of ours is waiting for an answer: tor speaks only when spoken to.
            return;
        case AuthStep::challengeSent:
            handleChallengeReply(reply);
            return;
        case AuthStep::authenticateSent:
            if (beginsWith(reply, "250")) {  // tor took our proof
                KIT_LOG("[tor] Control Port Authenticated Successfully");
                authStep_ = AuthStep::authenticated;
                send("getinfo status/bootstrap-phase\n");
                armCheckAfterReply(kBootstrapPollInterval);
            } else {
                authenticationRefused(reply);
            }
            return;
        case AuthStep::authenticated:
            break;
    }

    if (contains(reply, "-status/bootstrap-phase=")) {
        // After the first 100 % (a HUP, a return to the foreground) the progress is no news.
        if (didFirstConnect_) return;
        if (!contains(reply, "BOOTSTRAP PROGRESS=100")) {
            if (auto delegate = delegate_.lock()) {
                if (auto container = delegate->browserViewController()) {
                    container->renderTorStatus(reply);
                }
            }
            armCheckAfterReply(kBootstrapPollInterval);
            return;
        }
        // The first 100 %: the browser opens its first pages and monitoring begins.
        if (auto delegate = delegate_.lock()) {
            auto container = delegate->browserViewController();
            auto homepage = kit::URL::URLWithString(delegate->homepage());
            if (container) {
                container->removeLoadingStatus();
                container->openTor(homepage, "");
            }
        }
        didFirstConnect_ = true;
        armCheckAfterReply(kMonitorInterval);
        return;
    }

    if (contains(reply, "+orconn-status=") || beginsWith(reply, "250")) {
        cancelStatusTimeout();
        if (!contains(reply, "250 OK")) {
            // The relays a client uses are not for the log: the first line and a count only.
            KIT_LOG("[tor] Control Port: orconn-status: NOT OK\n    %s (%zu lines)",
                    firstLine(reply).c_str(), lineCount(reply));
            hupTor();
            return;
        }
        if (appInBackground_) return;  // in the background the lifecycle asks, not the timer
        // A healthy answer (also the "250 OK" of a HUP or NEWNYM) sets the next check; before the
        // first 100 % the bootstrap poll keeps its own pace.
        if (!didFirstConnect_ && checkAction_ == CheckAction::checkTor) return;
        armCheckAfterReply(kMonitorInterval);
        return;
    }
    // Anything else changes nothing.
}

// --- checks, HUP and NEWNYM -------------------------------------------------------------------

void TorController::checkTor() {
    if (!didFirstConnect_) {
        send("getinfo status/bootstrap-phase\n");
        return;
    }
    send("getinfo orconn-status\n");
    cancelStatusTimeout();
    armStatusTimeout();
}

void TorController::checkTorStatusTimeout() {
    torStatusTimeoutTimer_.reset();
    KIT_LOG("[tor] checkTor timed out, attempting to restart tor");
    hupTor();
}

void TorController::hupTor() {
    cancelCheckTimer();
    cancelStatusTimeout();
    send("SIGNAL HUP\n");
    armCheckTimer(kHupRedialDelay, CheckAction::activateTorCheckLoop);
}

void TorController::requestNewTorIdentity() {
    KIT_LOG("[tor] Requesting new identity (SIGNAL NEWNYM)");
    send("SIGNAL NEWNYM\n");
}

void TorController::reachabilityChanged() {
    if (!reachability_ ||
        reachability_->currentReachabilityStatus() == kit::NetworkStatus::NotReachable) {
        return;
    }
    KIT_LOG("[tor] Reachability changed (now online), sending HUP");
    hupTor();
}

void TorController::appDidBecomeActive2() {
    if (mSocket_ && mSocket_->isConnected()) {
        armCheckTimer(kForegroundRedialDelay, CheckAction::activateTorCheckLoop);
        return;
    }
    KIT_LOG("[tor] Came back from background, sending HUP");
    send("SIGNAL HUP\n");  // the unconnected socket discards it
    armCheckTimer(kForegroundRedialDelay, CheckAction::activateTorCheckLoop);
}

void TorController::disableTorCheckLoop2() {
    cancelCheckTimer();
}

void TorController::checkTorInBackground() {
    appInBackground_ = true;
    send("getinfo orconn-status\n");
}

// --- timers -----------------------------------------------------------------------------------

void TorController::send(const std::string& command) {
    if (mSocket_) mSocket_->writeString(command);
}

void TorController::armCheckTimer(kit::TimeInterval seconds, CheckAction action) {
    cancelCheckTimer();
    if (torHasEnded_) return;  // nothing is left to check or dial
    std::weak_ptr<TorController> weak = weak_from_this();
    checkAction_ = action;
    torCheckLoopTimer_ = kit::Timer::scheduledTimer(seconds, false, [weak, action](kit::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->torCheckLoopTimer_.reset();
        self->checkAction_ = CheckAction::none;
        switch (action) {
            case CheckAction::checkTor:
                self->checkTor();
                break;
            case CheckAction::activateTorCheckLoop:
                self->activateTorCheckLoop();
                break;
            case CheckAction::hupTor:
                self->hupTor();
                break;
            case CheckAction::none:
                break;
        }
    });
}

void TorController::armCheckAfterReply(kit::TimeInterval seconds) {
    // A redial or HUP on its way starts a new chain of checks itself: the answer to the HUP (or
    // any answer arriving meanwhile) must not cancel it.
    if (checkAction_ == CheckAction::activateTorCheckLoop || checkAction_ == CheckAction::hupTor) {
        return;
    }
    armCheckTimer(seconds, CheckAction::checkTor);
}

void TorController::cancelCheckTimer() {
    if (torCheckLoopTimer_) torCheckLoopTimer_->invalidate();
    torCheckLoopTimer_.reset();
    checkAction_ = CheckAction::none;
}

void TorController::armStatusTimeout() {
    if (torHasEnded_) return;
    std::weak_ptr<TorController> weak = weak_from_this();
    torStatusTimeoutTimer_ = kit::Timer::scheduledTimer(kStatusTimeout, false, [weak](kit::Timer&) {
        if (auto self = weak.lock()) self->checkTorStatusTimeout();
    });
}

void TorController::cancelStatusTimeout() {
    if (torStatusTimeoutTimer_) torStatusTimeoutTimer_->invalidate();
    torStatusTimeoutTimer_.reset();
}

void TorController::cancelCookieTimer() {
    if (cookieTimer_) cookieTimer_->invalidate();
    cookieTimer_.reset();
}

TorController::CheckAction TorController::pendingCheckAction() const {
    return torCheckLoopTimer_ && torCheckLoopTimer_->isValid() ? checkAction_ : CheckAction::none;
}

std::optional<kit::TimeInterval> TorController::pendingCheckFireDate() const {
    if (!torCheckLoopTimer_ || !torCheckLoopTimer_->isValid()) return std::nullopt;
    return torCheckLoopTimer_->fireDate();
}

bool TorController::isStatusTimeoutPending() const {
    return torStatusTimeoutTimer_ && torStatusTimeoutTimer_->isValid();
}

}  // namespace tavrin
