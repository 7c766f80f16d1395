#pragma once

// The sync client's HTTP exchanges with the storage service: synchronous GET and PUT of bytes
// with the account's credentials, the service's answers mapped to data, nil or a sync exception.
//
// Every request is a `kit::HTTPRequest`: it goes through the app's URL protocol and so through
// Tor's SOCKS port, with the server's certificate always checked, and its Basic credentials go
// out with the first request. The status table, in its order: status 0 without an error gives
// the data; status 0 with an error raises "ConnectFail" ("Failed To Communicate With Server
// (%d)" with the error's code); 500 to 505 raise "ConnectFail" ("Unable To Communicate With
// Server (%d)" with the status); 200 gives the data; 401 raises "AuthFail" ("Incorrect
// Password"); any other status is logged and gives nil (a 404 is an absent record).
//
// The fetcher is the one sender of the account's password, so it refuses to send it in the
// clear: a plain-http URL whose host is neither an onion host nor a loopback address (127.0.0.0/8
// or [::1]) is never requested and raises "ConnectFail" with the code -1022; a URL that does not
// parse, or of a scheme other than http and https, raises "ConnectFail" with -1000 or -1002 (the
// platform's codes for a bad and an unsupported URL). The calls block the calling thread (a
// background `kit::Thread`, never the main thread); no retry is made here.

#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Data.h"

namespace kit {
class URL;
}

namespace tavrin {

class CryptoUtils;

class Fetcher {
  public:
    // Seconds without progress before a request of the account times out.
    static constexpr double kTimeOutSeconds = 60;
    // The codes of the refusals before any request.
    static constexpr long kBadURLErrorCode = -1000;
    static constexpr long kUnsupportedURLErrorCode = -1002;
    static constexpr long kPlainHTTPRefusedErrorCode = -1022;

    // GET of `url` with the account's user name and password.
    static std::optional<kit::Data> getBytesFromURL(std::string_view url,
                                                    const CryptoUtils& account);
    // GET of the account's storage URL of `path`.
    static std::optional<kit::Data> getWeaveBasicObject(std::string_view path,
                                                        const CryptoUtils& account);
    // PUT of `body` to `url` with the account's credentials.
    static std::optional<kit::Data> putBytes(const kit::Data& body, std::string_view url,
                                             const CryptoUtils& account);
    // PUT of `body` to the account's storage URL of `path`.
    static std::optional<kit::Data> putWeaveBasicObject(const kit::Data& body,
                                                        std::string_view path,
                                                        const CryptoUtils& account);
    // GET without credentials: the body of a 200 answer without error, else nil; a nil URL is
    // logged. Refuses plain http to other hosts like the others (nil, logged).
    static std::optional<kit::Data> getBytesFromPublicURL(const std::optional<std::string>& url);

    // Whether `host` (as a URL holds it) is an onion host or a loopback address.
    static bool isOnionOrLoopbackHost(std::string_view host);

  private:
    static std::optional<kit::Data> exchange(const std::string& method, std::string_view url,
                                             const kit::Data* body, const CryptoUtils* account);
};

}  // namespace tavrin
