#pragma once

// Cuts the byte stream of tor's control connection into whole replies.
//
// tor answers each command with one reply of one or more lines, each line ending in CRLF and
// starting with a three-digit status code: "NNN-" continues the reply, "NNN+" opens a data block
// that ends with a line holding a single ".", and "NNN " (a space after the code) is the reply's
// last line. Bytes arrive in whatever pieces TCP delivers; `append` takes them and `nextReply`
// hands out each complete reply, verbatim, in order. A bare LF is accepted as a line end, and a
// line that is too short or malformed to carry a continuation mark ends its reply, so a peer that
// does not speak the protocol cannot make the reader wait for ever. Owned by the thread of the
// connection it reads (the main thread for the control client).

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class TorControlReplyReader {
  public:
    // Adds received bytes.
    void append(std::string_view bytes);
    // The next complete reply with its line ends, or nil while the next reply is still partial.
    std::optional<std::string> nextReply();
    // Forgets buffered bytes (a new connection starts afresh).
    void reset();
    // True when no bytes are waiting.
    bool empty() const { return buffer_.empty(); }

  private:
    std::string buffer_;
};

}  // namespace tavrin
