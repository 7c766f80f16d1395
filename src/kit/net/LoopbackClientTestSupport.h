#pragma once

// A bare HTTP client for tests of the loopback servers: a socket, raw request text out, raw
// answer text in, so a test sees exactly what went over the wire. Tests only.

#include <string>

#include "kit/foundation/UniqueFd.h"

namespace kit::test {

// A connection to `address`:`port`; empty when refused.
UniqueFd connectTo(const std::string& address, int port);
// Sends all of `text`; false when the peer is gone.
bool sendText(int fd, const std::string& text);
// Reads until `marker` has arrived `count` times or the peer closes; what arrived.
std::string readUntil(int fd, const std::string& marker, int count = 1);
// Reads until the peer closes.
std::string readToEnd(int fd);
// One request on a new connection to 127.0.0.1:`port`, read to the end (send "Connection:
// close" in `request`, or a server that keeps the connection open makes this wait).
std::string exchange(int port, const std::string& request);

}  // namespace kit::test
