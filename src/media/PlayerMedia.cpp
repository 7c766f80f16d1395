/*
 * Chooses how libVLC gets at a URL by its scheme, compared in lower case so that "HTTP" counts as
 * http, and logs any address it turns down.
 */
#include "media/PlayerMedia.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/Strings.h"

namespace tavrin {

std::shared_ptr<kit::VLCMedia> PlayerMedia::mediaForURL(const kit::URL& url, MediaRelay& relay,
                                                        const std::string& session) {
    const std::string scheme = kit::lowercase(url.scheme().value_or(""));
    if (scheme == "file") return kit::VLCMedia::mediaWithPath(url.path());
    // A web URL without a host, or a relay without a port, also falls through to the refusal.
    if ((scheme == "http" || scheme == "https") && url.host() && relay.port() > 0) {
        return kit::VLCMedia::mediaWithLocation(relay.relayURL(session, url).absoluteString());
    }
    KIT_LOG("Refused to play %s: only files and http(s) pass through Tor", url.absoluteString().c_str());
    return nullptr;
}

}  // namespace tavrin
