#pragma once

// Property lists: `kit::Value` to and from the platform's XML and binary plist files (libplist).
//
// Reading accepts both formats and tells them apart by content; a file that is missing or does
// not parse gives an error value with a clear message, never a crash. Writing produces XML (or
// binary) and replaces the file atomically. A property list cannot hold null; a URL is written as
// its string. XML keeps dates to the whole second, binary to the microsecond; both hold
// dates from 1933 to 2069 only (a later or earlier date is an error, never a wrong date). Any
// thread.

#include <sys/types.h>
#include <optional>
#include <string>

#include "kit/foundation/Error.h"
#include "kit/foundation/Value.h"

namespace kit {

enum class PropertyListFormat { xml, binary };

class PropertyList {
  public:
    // Reads the property list in the file at `path`.
    static Result<Value> read(const std::string& path);
    // Parses a property list from bytes (XML or binary).
    static Result<Value> parse(const Data& bytes);
    // The bytes of `value` as a property list; an error when it holds a null.
    static Result<Data> serialize(const Value& value,
                                  PropertyListFormat format = PropertyListFormat::xml);
    // Writes `value` to `path` atomically with permission bits `mode`; nullopt on success.
    static std::optional<Error> write(const Value& value, const std::string& path,
                                      PropertyListFormat format = PropertyListFormat::xml,
                                      mode_t mode = 0644);
};

}  // namespace kit
