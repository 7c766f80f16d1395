/*
 * Turns a storage path or a full URL into one blocking HTTP exchange and reduces the outcome to
 * bytes, nil or an exception. The calls that take a path let the account build the absolute URL
 * and pass it to the calls that take a URL, which meet in exchange. That method and the public GET
 * both run checkURL before a request object exists, so a refused URL opens no connection. The
 * public GET takes no account and reports refusals and failed answers as nil.
 */
#include "Weave/NetworkAndStorage/Fetcher.h"

#include <arpa/inet.h>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/URL.h"
#include "kit/net/HTTPRequest.h"

namespace tavrin {
namespace {

// The text is localized before the number goes in, because the lookup key is the form with "%d"; a
// text already holding "(503)" would find no translation.
std::string filled(std::string_view format, long number) {
    std::string text = kit::localized(format);
    return kit::replaceAll(text, "%d", std::to_string(number));
}

[[noreturn]] void connectFail(long code) {
    throw kit::NamedException(kCryptoConnectFail,
                              filled("Failed To Communicate With Server (%d)", code));
}

// The URL to request, or why it must not be requested (a ConnectFail code).
struct Checked {
    std::optional<kit::URL> url;
    // Has a meaning only when url is empty.
    long refusal = 0;
};

// Returns the refusal instead of throwing it, so that exchange can raise it while the public GET
// turns it into nil.
Checked checkURL(std::string_view text) {
    auto url = kit::URL::URLWithString(text);
    if (!url || !url->scheme() || !url->host()) return {std::nullopt, Fetcher::kBadURLErrorCode};
    std::string scheme = kit::lowercase(*url->scheme());
    if (scheme == "https") return {url, 0};
    if (scheme != "http") return {std::nullopt, Fetcher::kUnsupportedURLErrorCode};
    if (Fetcher::isOnionOrLoopbackHost(*url->host())) return {url, 0};
    KIT_LOG("Refusing plain-http sync server %s", url->host()->c_str());
    return {std::nullopt, Fetcher::kPlainHTTPRefusedErrorCode};
}

}  // namespace

// Judges the text alone, without a name lookup. The trailing dot goes first, so "sync.onion."
// still ends in the label "onion".
bool Fetcher::isOnionOrLoopbackHost(std::string_view host) {
    std::string name = kit::lowercase(host);
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.starts_with("[") && name.ends_with("]")) name = name.substr(1, name.size() - 2);
    if (name == "::1") return true;
    auto dot = name.rfind('.');
    if (name.substr(dot == std::string::npos ? 0 : dot + 1) == "onion") return true;
    in_addr address{};
    if (::inet_pton(AF_INET, name.c_str(), &address) == 1) {
        return (ntohl(address.s_addr) >> 24) == 127;
    }
    return false;
}

std::optional<kit::Data> Fetcher::exchange(const std::string& method, std::string_view url,
                                           const kit::Data* body, const CryptoUtils* account) {
    Checked checked = checkURL(url);
    // connectFail does not return, so the URL is present from here on.
    if (!checked.url) connectFail(checked.refusal);
    auto request = kit::HTTPRequest::requestWithURL(*checked.url);
    request->setTimeOutSeconds(kTimeOutSeconds);
    // A missing user name or password is passed as empty text.
    request->setUsername(account->username().value_or(""));
    request->setPassword(account->password().value_or(""));
    if (method != "GET") request->setRequestMethod(method);
    if (body) request->appendPostData(*body);
    request->startSynchronous();

    int status = request->responseStatusCode();
    const auto& error = request->error();
    if (status == 0) {
        if (!error) return request->responseData();
        connectFail(error->code());
    }
    if (status >= 500 && status <= 505) {
        throw kit::NamedException(kCryptoConnectFail,
                                  filled("Unable To Communicate With Server (%d)", status));
    }
    if (status == 200) return request->responseData();
    if (status == 401) {
        throw kit::NamedException(kCryptoAuthFail, kit::localized("Incorrect Password"));
    }
    KIT_LOG("### unexpected http error: %d", status);
    return std::nullopt;
}

std::optional<kit::Data> Fetcher::getBytesFromURL(std::string_view url,
                                                  const CryptoUtils& account) {
    return exchange("GET", url, nullptr, &account);
}

std::optional<kit::Data> Fetcher::getWeaveBasicObject(std::string_view path,
                                                      const CryptoUtils& account) {
    return getBytesFromURL(account.absoluteURLForEngine(path), account);
}

std::optional<kit::Data> Fetcher::putBytes(const kit::Data& body, std::string_view url,
                                           const CryptoUtils& account) {
    return exchange("PUT", url, &body, &account);
}

std::optional<kit::Data> Fetcher::putWeaveBasicObject(const kit::Data& body, std::string_view path,
                                                      const CryptoUtils& account) {
    return putBytes(body, account.absoluteURLForEngine(path), account);
}

// Unlike the calls with an account, this one does not raise on a refused URL, and it leaves the
// request's time-out at its default.
std::optional<kit::Data> Fetcher::getBytesFromPublicURL(const std::optional<std::string>& url) {
    if (!url) {
        KIT_LOG("%s", "Fetcher was called with nil URL!");
        return std::nullopt;
    }
    Checked checked = checkURL(*url);
    if (!checked.url) return std::nullopt;
    auto request = kit::HTTPRequest::requestWithURL(*checked.url);
    request->startSynchronous();
    if (request->error() || request->responseStatusCode() != 200) return std::nullopt;
    return request->responseData();
}

}  // namespace tavrin
