#pragma once

// The embedded server's per-connection handler that relays HTTP Live Streaming: a client asks
// the local server for "<base>/<absolute remote URL>", the handler fetches the remote URL through
// the URL-loading system (so through the app's URL protocol and Tor) and answers with the bytes;
// playlists are rewritten so that their absolute entries point back at the local server.
//
// - `base` is "http://127.0.0.1:<port>/<token>", the token made per launch: a request whose path
//   does not begin with "/<token>/" answers 404, so no other program on the machine can use the
//   relay. Nothing here serves files.
// - A path qualifies when it holds ".m3u8", ".ts" or ".m3u", or `isM3U8`/`isTS` say so; others
//   answer 404. The remote URL is the path after the token without its leading "/".
// - The fetch runs synchronously on the connection's own thread (on that thread's run loop),
//   reloads ignoring the local cache, times out after 45 s of silence, asks for identity coding
//   and carries the media relay's protocol mark, so that the protocol loads its playlists rather
//   than offering them to the page.
// - No byte fetched: 404. A segment (".ts"): the bytes as fetched, whatever the status. A
//   playlist: 404 when it is not UTF-8; unchanged when it already holds the base; otherwise every
//   URI line and URI="..." attribute holding an absolute http or https address becomes
//   base + "/" + address (relative entries resolve back through the relay by themselves).
//   Anything else that qualified: 404.
// - The fetched bytes are emptied after every request (the buffer stays): a later fetch of the
//   same connection that brings no bytes is answered with an empty body.
//
// One instance per client connection, used on that connection's thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Clock.h"
#include "kit/net/HTTPServerConnection.h"

namespace tavrin {

class CHHTTPRequestRelayConnection : public kit::HTTPServerConnection {
  public:
    static constexpr kit::TimeInterval kFetchTimeout = 45;

    // `base` answers the running server's "http://127.0.0.1:<port>/<token>".
    explicit CHHTTPRequestRelayConnection(std::function<std::string()> base);

    std::optional<kit::HTTPServerResponse> responseForRequest(
        const kit::HTTPServerRequest& request) override;
    // The body answered for `uri` (path and query as sent), or nothing (404). The method is not
    // looked at.
    std::optional<std::string> httpResponseForMethod(const std::string& method,
                                                     const std::string& uri);

    // Both look only at paths holding a "?": the part before the last one.
    static bool isM3U8(const std::string& path);
    static bool isTS(const std::string& path);
    // `name`, or its part before the last "?", names a streamable / playable file.
    static bool isStreamableFile(const std::string& name);
    static bool isPlayableFile(const std::string& name);

    // The playlist `text` with its absolute addresses pointing at `base`.
    static std::string rewritePlaylist(const std::string& text, const std::string& base);

  private:
    class Fetch;
    // Fetches `remote` on this thread; the bytes land in `response_`.
    void fetch(const std::string& remote);

    std::function<std::string()> base_;
    // The bytes of the current fetch; made on its first data, emptied (not unset) afterwards.
    std::optional<std::string> response_;
};

}  // namespace tavrin
