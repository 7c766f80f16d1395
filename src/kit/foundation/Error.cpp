#include "kit/foundation/Error.h"

namespace kit {

Error::Error(std::string domain, long code, Value userInfo)
    : domain_(std::move(domain)),
      code_(code),
      userInfo_(userInfo.isDictionary() ? std::move(userInfo) : Value::dictionary()) {}

Error Error::withDescription(std::string domain, long code, std::string description) {
    return Error(std::move(domain), code,
                 Value::dictionary({{kLocalizedDescriptionKey, Value(std::move(description))}}));
}

std::string Error::localizedDescription() const {
    if (auto text = userInfo_[kLocalizedDescriptionKey].string()) return *text;
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " +
           std::to_string(code_) + ".)";
}

std::optional<URL> Error::failingURL() const {
    if (auto url = userInfo_[kErrorFailingURLKey].url()) return url;
    if (auto text = userInfo_[kErrorFailingURLStringKey].string()) return URL::URLWithString(*text);
    return std::nullopt;
}

std::optional<std::string> Error::failingURLString() const {
    if (auto text = userInfo_[kErrorFailingURLStringKey].string()) return text;
    if (auto url = userInfo_[kErrorFailingURLKey].url()) return url->absoluteString();
    return std::nullopt;
}

NamedException::NamedException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

}  // namespace kit
