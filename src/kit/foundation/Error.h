#pragma once

// Errors as the platform reports them, and the named exceptions the app throws.
//
// A `kit::Error` has a domain, a code and a user-info dictionary; the description and the failing
// URL live in user info under the platform's keys. `kit::Result<T>` carries either a value or an
// error, for calls that can fail on bad input (parsing a property list or JSON, reading a file).
// `kit::NamedException` is the platform's exception with a name and a reason. All are values;
// any thread.

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kit/foundation/Value.h"

namespace kit {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kWebKitErrorDomain = "WebKitErrorDomain";

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kErrorFailingURLKey = "NSErrorFailingURLKey";
inline constexpr const char* kErrorFailingURLStringKey = "NSErrorFailingURLStringKey";

class Error {
  public:
    // An error of `domain` and `code` with `userInfo` (a dictionary, or null for none).
    Error(std::string domain, long code, Value userInfo = Value());
    // An error whose user info holds only `description`.
    static Error withDescription(std::string domain, long code, std::string description);

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    // The user-info dictionary (an empty dictionary when none was given).
    const Value& userInfo() const { return userInfo_; }
    // The description in user info, else "The operation couldn’t be completed. (<domain> error
    // <code>.)" as the platform words it.
    std::string localizedDescription() const;
    // The failing URL from user info (the URL, else parsed from the URL string); nullopt if none.
    std::optional<URL> failingURL() const;
    // The failing URL's text from user info (the string, else the URL's text); nullopt if none.
    std::optional<std::string> failingURLString() const;

    bool operator==(const Error& other) const = default;

  private:
    std::string domain_;
    long code_ = 0;
    Value userInfo_;
};

// Either a value or the error that prevented it.
template <class T>
class Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    // True when there is a value.
    bool ok() const { return state_.index() == 0; }
    // The value; only when ok().
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }
    // The error; only when !ok().
    const Error& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, Error> state_;
};

// The platform's exception: a name ("AuthFail", "ConnectFail") and a reason.
class NamedException : public std::exception {
  public:
    NamedException(std::string name, std::string reason);

    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    // "<name>: <reason>".
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    std::string name_;
    std::string reason_;
    std::string what_;
};

}  // namespace kit
