#pragma once

// The one libVLC instance of the process, made on first use with the argument list the app gave
// (`setArguments`, before that use). libVLC's warnings and errors go to the diagnostics.
//
// The kit setting `setDummyOutputs` adds "--aout=adummy" (the dummy audio output of the base
// plugins): nothing is heard, and time still passes at the media's own pace. It is on unless
// turned off: the only sound played so far is the inaudible keep-alive loop, and tests and
// machines without sound need it; whatever must be heard turns it off before the first use. Players made on this instance open local files only.
// Before the instance is made, the proxy variables of the environment (http_proxy, https_proxy,
// all_proxy, either case) are removed: libVLC's http module would otherwise send the player's
// loopback requests to a proxy.
// Any thread; the instance lives until the end of the process.

#include <string>
#include <vector>

struct libvlc_instance_t;

namespace kit {

class VLCLibrary {
  public:
    // The arguments the instance is made with (ignored once it exists).
    static void setArguments(std::vector<std::string> arguments);
    // Whether the instance is made with the dummy audio output (ignored once it exists).
    static void setDummyOutputs(bool dummy);
    // The instance, made now when it does not exist yet; null when libVLC cannot start (logged,
    // and asked again on the next call).
    static libvlc_instance_t* instance();
    // The argument list the instance was (or would be) made with.
    static std::vector<std::string> effectiveArguments();
};

}  // namespace kit
