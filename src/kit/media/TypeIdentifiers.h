#pragma once

// The platform's preferred uniform type identifier for a MIME type, for the media types a player
// meets; an empty text for a type it does not know.

#include <string>
#include <string_view>

namespace kit {

std::string preferredTypeIdentifierForMIMEType(std::string_view mimeType);

}  // namespace kit
