// The application delegate's embedded HTTP server: the streaming relay's host. It is made and
// started only by `restartServerIfNeeded`, which nothing in the app calls.

#include "app/SGAppDelegate.h"

#include <cstring>

#include "kit/foundation/Data.h"
#include "kit/foundation/Log.h"
#include "kit/net/HTTPServer.h"
#include "kit/security/SecureRandom.h"
#include "media/CHHTTPRequestRelayConnection.h"

namespace tavrin {

namespace {

// The ports the server may draw: 40962 to 49151.
constexpr std::uint32_t kFirstServerPort = 40962;
constexpr std::uint32_t kServerPortCount = 8190;

}  // namespace

std::string SGAppDelegate::relayBase() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/" + relayToken_;
}

bool SGAppDelegate::restartServerIfNeeded() {
    if (httpServer_ && httpServer_->isRunning()) return true;
    auto random = kit::SecureRandom::bytes(16 + sizeof(std::uint32_t));
    // Without randomness the relay's token would be guessable: it is then never started.
    if (!random) {
        KIT_LOG("Error starting HTTP Server: %s", "no random numbers");
        return false;
    }
    if (!httpServer_) {
        relayToken_ = kit::Data(random->bytes(), 16).hex();
        httpServer_ = std::make_shared<kit::HTTPServer>([this] {
            return std::make_unique<CHHTTPRequestRelayConnection>([this] { return relayBase(); });
        });
    }
    std::uint32_t draw = 0;
    std::memcpy(&draw, random->bytes() + 16, sizeof draw);
    if (serverPortDraw_) draw = serverPortDraw_();
    const int port = int(kFirstServerPort + draw % kServerPortCount);
    std::optional<kit::Error> error;
    if (!httpServer_->start(port, &error)) {
        KIT_LOG("Error starting HTTP Server: %s",
                error ? error->localizedDescription().c_str() : "unknown");
        return false;
    }
    port_ = httpServer_->port();
    KIT_LOG("Started HTTP Server on 127.0.0.1:%d", port_.load());
    return true;
}

}  // namespace tavrin
