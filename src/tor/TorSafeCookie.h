#pragma once

// tor's SAFECOOKIE handshake: proves to tor that the client can read the control cookie, and
// proves to the client that the peer on the control port can read it too (so it is our own tor).
//
// The client sends a random nonce ("AUTHCHALLENGE SAFECOOKIE <client nonce>"); tor answers with
// its own nonce and a server hash, HMAC-SHA256 keyed with "Tor safe cookie authentication
// server-to-controller hash" over cookie, client nonce and server nonce. Only when that hash is
// right does the client send "AUTHENTICATE <client hash>", the same HMAC keyed with "Tor safe
// cookie authentication controller-to-server hash". The cookie is never sent. One object serves
// one handshake on one connection; it belongs to the connection's thread.

#include <string>

namespace tavrin {

class TorSafeCookie {
  public:
    // What an AUTHCHALLENGE reply leads to.
    enum class Outcome {
        authenticate,     // the server hash is right: send `command`
        notAChallenge,    // the reply is no challenge answer (tor refused, or another peer)
        wrongServerHash,  // the peer does not know our cookie: send nothing
    };
    struct Answer {
        Outcome outcome = Outcome::notAChallenge;
        std::string command;  // the AUTHENTICATE line, for Outcome::authenticate
    };

    // A handshake for `cookie` (its raw bytes) with a fresh random client nonce.
    explicit TorSafeCookie(std::string cookie);
    // A handshake with a given client nonce (raw bytes), for tests.
    TorSafeCookie(std::string cookie, std::string clientNonce);

    // The first command: "AUTHCHALLENGE SAFECOOKIE <client nonce in hex>\n".
    std::string challengeCommand() const;
    // Checks tor's reply to the challenge and gives the AUTHENTICATE line to send.
    Answer respond(const std::string& reply) const;

    // HMAC-SHA256 that tor sends (server to controller), raw bytes.
    static std::string serverHash(const std::string& cookie, const std::string& clientNonce,
                                  const std::string& serverNonce);
    // HMAC-SHA256 that the client sends (controller to server), raw bytes.
    static std::string clientHash(const std::string& cookie, const std::string& clientNonce,
                                  const std::string& serverNonce);

  private:
    std::string cookie_;
    std::string clientNonce_;
};

}  // namespace tavrin
