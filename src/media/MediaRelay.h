#pragma once

// The loopback relay every media fetch of the player passes through.
//
// libVLC's own network modules do not keep to a SOCKS proxy (its https access and its adaptive
// streaming demuxer resolve names locally and connect directly), so the player is never given a
// remote address. It gets a relay address instead, "http://127.0.0.1:<port>/<token>/<session>/
// <hex of the absolute remote URL>", and the relay fetches the remote URL through the URL-loading
// system (so through the app's URL protocol and Tor) and hands the answer on as it arrives.
//
// - The relay runs on an embedded HTTP server bound to 127.0.0.1, started on first use, and
//   answers only paths that carry its token (128 random bits made per launch): no other program on
//   the machine can use it as a door into Tor. Unknown tokens, sessions or paths answer 404.
// - A session is one player's: it holds the media's user agent, and ends when the player closes.
// - Each request is served on its client connection's thread, never the main thread (libVLC's
//   stop waits for its input thread, which may be reading from the relay). The fetch carries the
//   session's User-Agent, the client's Range, "Accept-Encoding: identity", no cookies, and nothing
//   of it is stored in the URL cache. Status, Content-Type, Content-Length, Content-Range and
//   Accept-Ranges pass through; a response that still names a Content-Encoding loses its length
//   (the body arrives decoded). A client that goes away cancels the fetch; a failed fetch answers
//   502.
// - Playlists (an HLS or M3U content type, or a path ending in .m3u8 or .m3u) are read whole (up
//   to 8 MiB) and every URI in them, on a line of its own or in a URI="..." attribute, is resolved
//   against the response's final URL and rewritten to its relay address, so that every segment,
//   key and variant comes through here too. A URI of another scheme than http and https becomes a
//   relay address that answers 403.
//
// Any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/URL.h"

namespace kit {
class HTTPServer;
}

namespace tavrin {

class MediaRelay {
  public:
    // The protocol property (a true boolean) that marks the relay's own requests: the URL
    // protocol must load their playlists rather than hand them to the page's video-link offer.
    static constexpr const char* kRelayRequestProperty = "TavrinMediaRelayRequest";
    // The largest playlist the relay reads.
    static constexpr std::size_t kMaxPlaylistBytes = 8 * 1024 * 1024;

    // The process's relay, its server started on first use; null when the server cannot start.
    static std::shared_ptr<MediaRelay> shared();

    // A relay on a server of its own (tests; the app uses the shared one).
    MediaRelay();
    ~MediaRelay();
    MediaRelay(const MediaRelay&) = delete;
    MediaRelay& operator=(const MediaRelay&) = delete;

    // Starts the server on a free port of 127.0.0.1; false when it cannot.
    bool start();
    // A new session whose fetches carry `userAgent`; answers its name.
    std::string openSession(const std::string& userAgent);
    // Ends `session`: its addresses answer 404 from now on.
    void closeSession(const std::string& session);
    // The relay address of `remote` for `session`.
    kit::URL relayURL(const std::string& session, const kit::URL& remote) const;
    // The remote URL a relay address stands for, when it is one of this relay's.
    std::optional<std::string> remoteURLOf(const std::string& relayAddress) const;

    int port() const;
    const std::string& token() const { return token_; }
    // Every remote URL fetched so far, in order (for the tests).
    std::vector<std::string> fetchedURLs() const;

    // Rewrites the playlist `text` fetched from `finalURL`: every URI resolved and relayed for
    // `session`; other lines unchanged.
    std::string rewritePlaylist(const std::string& session, const std::string& text,
                                const kit::URL& finalURL) const;
    // Whether a response of `contentType` from `url` is a playlist.
    static bool isPlaylist(const std::optional<std::string>& contentType, const kit::URL& url);

  private:
    class Connection;
    class Fetch;
    std::optional<std::string> userAgentOf(const std::string& session) const;
    void recordFetch(const std::string& url);

    std::string token_;
    std::unique_ptr<kit::HTTPServer> server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> sessions_;  // name -> user agent
    std::uint64_t nextSession_ = 1;
    std::vector<std::string> fetched_;
};

}  // namespace tavrin
