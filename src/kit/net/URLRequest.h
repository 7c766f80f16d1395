#pragma once

// A URL load request: what to load and how.
//
// The URL, the HTTP method (default "GET"), header fields (names compared without regard to case,
// enumerated in the order first set; `setValue` replaces, `addValue` appends with ", "), a body
// as data or as a stream, and the flags a loader reads: whether cookies are handled (default
// YES), whether pipelining may be used (default NO), the main document's URL (for the cookie
// policy), cellular access and the network service type (recorded only here), the cache policy
// and the timeout (default 60 s). Protocols keep their own marks on a request as properties
// (`URLProtocol::setProperty`). The platform's mutable and immutable requests are one value type
// here; copy it to keep a snapshot. A plain value; any thread, one owner at a time.

#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Clock.h"
#include "kit/foundation/Data.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Value.h"
#include "kit/net/HTTPHeaderFields.h"

namespace kit {

// The platform's cache policies.
enum class URLRequestCachePolicy : int {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReloadRevalidatingCacheData = 5,
};

// The platform's network service types.
enum class URLRequestNetworkServiceType : int {
    Default = 0,
    VoIP = 1,
    Video = 2,
    Background = 3,
    Voice = 4,
};

class URLRequest {
  public:
    static constexpr TimeInterval DefaultTimeoutInterval = 60;

    // A GET request for `url`.
    explicit URLRequest(
        URL url, URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
        TimeInterval timeoutInterval = DefaultTimeoutInterval);

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }
    // The method; "GET" unless set.
    const std::string& HTTPMethod() const { return method_; }
    // Sets the method; false (unchanged) when it is not an HTTP token.
    bool setHTTPMethod(std::string_view method);

    // All header fields, in enumeration order.
    const HTTPHeaderFields& allHTTPHeaderFields() const { return fields_; }
    // Replaces all header fields.
    void setAllHTTPHeaderFields(HTTPHeaderFields fields) { fields_ = std::move(fields); }
    // A field's value by case-insensitive name.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
        return fields_.value(field);
    }
    // Sets `field` to `value`, replacing it; false (unchanged) when either would break a message.
    bool setValue(std::string_view value, std::string_view field) {
        return fields_.set(field, value);
    }
    // Removes `field`.
    void removeValueForHTTPHeaderField(std::string_view field) { fields_.remove(field); }
    // Appends `value` to `field` with ", "; false (unchanged) when not valid.
    bool addValue(std::string_view value, std::string_view field) {
        return fields_.add(field, value);
    }

    // The body, if any.
    const std::optional<Data>& HTTPBody() const { return body_; }
    // Sets the body (drops a body stream).
    void setHTTPBody(std::optional<Data> body);
    // The body stream, if any.
    const std::shared_ptr<std::istream>& HTTPBodyStream() const { return bodyStream_; }
    // Sets the body stream (drops body data).
    void setHTTPBodyStream(std::shared_ptr<std::istream> stream);

    bool HTTPShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool handle) { handleCookies_ = handle; }
    bool HTTPShouldUsePipelining() const { return pipelining_; }
    void setHTTPShouldUsePipelining(bool pipelining) { pipelining_ = pipelining; }
    const std::optional<URL>& mainDocumentURL() const { return mainDocumentURL_; }
    void setMainDocumentURL(std::optional<URL> url) { mainDocumentURL_ = std::move(url); }
    bool allowsCellularAccess() const { return cellular_; }
    void setAllowsCellularAccess(bool allows) { cellular_ = allows; }
    URLRequestNetworkServiceType networkServiceType() const { return serviceType_; }
    void setNetworkServiceType(URLRequestNetworkServiceType type) { serviceType_ = type; }
    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
    TimeInterval timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(TimeInterval seconds) { timeout_ = seconds; }

    // Protocol properties (see URLProtocol::setProperty and propertyForKey).
    const std::map<std::string, Value, std::less<>>& properties() const { return properties_; }
    std::map<std::string, Value, std::less<>>& mutableProperties() { return properties_; }

  private:
    URL url_;
    std::string method_ = "GET";
    HTTPHeaderFields fields_;
    std::optional<Data> body_;
    std::shared_ptr<std::istream> bodyStream_;
    bool handleCookies_ = true;
    bool pipelining_ = false;
    std::optional<URL> mainDocumentURL_;
    bool cellular_ = true;
    URLRequestNetworkServiceType serviceType_ = URLRequestNetworkServiceType::Default;
    URLRequestCachePolicy cachePolicy_;
    TimeInterval timeout_;
    std::map<std::string, Value, std::less<>> properties_;
};

// The platform's mutable request is the same value type.
using MutableURLRequest = URLRequest;

}  // namespace kit
