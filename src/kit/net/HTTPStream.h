#pragma once

// The HTTP read stream: one HTTP/1.1 request sent through a SOCKS proxy, its response header and
// body read back as they arrive.
//
// Made from a request message (and optionally a body stream), configured, scheduled on a run
// loop and opened. libcurl does the work, driven by that run loop (see CurlMulti); the events
// open-completed, bytes-available, error and end reach the client on the same loop, on later
// turns, never inside a call the client made. Bytes-available comes once when the response
// header is complete, even before the first body byte (a read may then give nothing), and again
// whenever body bytes wait; the end comes after the last byte was read. The stream never follows
// redirects and never decodes content codings: the client gets the response header as the server
// sent it and the body bytes as they came (chunked framing removed). Host names are not resolved
// here: the name goes to the SOCKS proxy ("socks5h"); without a proxy only a literal IP address can
// be reached.
//
// TLS is 1.2 or later. The server's certificate chain is checked during the handshake, before a
// byte of the request is written (and again before a reused connection carries a request): by
// default against the system roots and the host name, or by the client's trust check, or not at
// all. A refused chain fails the stream with -1202 and leaves the evaluated trust for the client.
// Errors are the platform's NSURLErrorDomain codes: -1004 connection refused (also by the SOCKS
// server), -1003 host not found (the proxy's "host unreachable", tor's answer to a failed
// resolve), -1001 timed out, -1005 connection lost, -1200 TLS failed, -1202 untrusted server.
//
// A stream belongs to the thread of its run loop: every call after scheduling comes from there.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Clock.h"
#include "kit/foundation/Error.h"
#include "kit/security/Trust.h"

namespace kit {

class HTTPMessage;
class RunLoop;

class HTTPStream : public std::enable_shared_from_this<HTTPStream> {
  public:
    // Stream events, as the platform numbers them.
    enum class Event : int {
        OpenCompleted = 1,
        HasBytesAvailable = 2,
        ErrorOccurred = 8,
        EndEncountered = 16,
    };
    // Stream status, as the platform numbers it.
    enum class Status : int {
        NotOpen = 0,
        Opening = 1,
        Open = 2,
        Reading = 3,
        AtEnd = 5,
        Closed = 6,
        Error = 7,
    };
    // The security level a client may name; every level negotiates TLS 1.2 or later (the old
    // "SSLv3" level included: nothing older is ever spoken).
    enum class SecurityLevel { NegotiatedSSL, SSLv3, TLSv1 };
    // Called during the handshake with the server's chain; answers whether to go on.
    using TrustCheck = std::function<bool(Trust& trust)>;
    // How the server's certificate is checked.
    struct SSLSettings {
        // With no trust check: evaluate against the system roots and the host (true), or accept
        // any chain (false).
        bool validatesCertificateChain = true;
        // The name the chain must carry; the URL's host when empty.
        std::string peerName;
        // The client's own decision; when set it replaces the default evaluation.
        TrustCheck trustCheck;
        // Recorded only (see SecurityLevel).
        SecurityLevel securityLevel = SecurityLevel::NegotiatedSSL;
    };
    using Client = std::function<void(HTTPStream& stream, Event event)>;

    // A stream for `request` (its body, if any, is sent); empty when the request is not usable.
    static std::shared_ptr<HTTPStream> create(std::shared_ptr<const HTTPMessage> request);
    // A stream whose body is read from `body` while sending (chunked).
    static std::shared_ptr<HTTPStream> createStreamed(std::shared_ptr<const HTTPMessage> request,
                                                      std::shared_ptr<std::istream> body);
    ~HTTPStream();
    HTTPStream(const HTTPStream&) = delete;
    HTTPStream& operator=(const HTTPStream&) = delete;

    // The SOCKS5 proxy (a literal IP address and a port) that all traffic goes through.
    void setSOCKSProxy(std::string host, int port);
    // Keep the connection for later requests and reuse a kept one (true), or use a fresh one and
    // close it afterwards (false, the default).
    void setAttemptPersistentConnection(bool attempt) { persistent_ = attempt; }
    bool attemptPersistentConnection() const { return persistent_; }
    // How the certificate is checked (https only).
    void setSSLSettings(SSLSettings settings) { ssl_ = std::move(settings); }
    // Recorded only: there is no cellular radio or service class here.
    void setNoCellular(bool noCellular) { noCellular_ = noCellular; }
    bool noCellular() const { return noCellular_; }
    void setNetworkServiceType(int type) { serviceType_ = type; }
    int networkServiceType() const { return serviceType_; }
    // Fails the stream with -1001 when nothing arrives for `seconds` (run loop clock); 0: never.
    void setTimeout(TimeInterval seconds) { timeout_ = seconds; }
    // Who receives the events.
    void setClient(Client client) { client_ = std::move(client); }

    // The run loop that drives the stream and delivers its events.
    void scheduleInRunLoop(std::shared_ptr<RunLoop> loop);
    // Starts connecting and sending; false when the stream cannot start (not scheduled, opened
    // before). Failures after this arrive as the error event.
    bool open();
    // Copies up to `max` body bytes into `buffer`; returns the number copied.
    std::size_t read(std::uint8_t* buffer, std::size_t max);
    // True when body bytes wait to be read.
    bool hasBytesAvailable() const;
    // Stops the transfer; no event arrives afterwards.
    void close();

    Status status() const { return status_; }
    // The error (NSURLErrorDomain, with description and failing URL), once the stream failed.
    const std::optional<Error>& error() const { return error_; }
    // The response header, once complete (interim 1xx answers are skipped); empty before.
    std::shared_ptr<HTTPMessage> responseHeader() const;
    // The URL the response came from (the request's, without fragment: no redirects are taken).
    const std::string& finalURL() const { return finalURL_; }
    // The server's chain, leaf first (empty for http or before the handshake).
    const std::vector<CertificateData>& peerCertificates() const { return peerChain_; }
    // The trust evaluated for this stream, if any.
    std::shared_ptr<Trust> peerTrust() const { return peerTrust_; }
    // True once the trust check refused the server's chain.
    bool trustRefused() const { return trustRefused_; }

    // Total body bytes received so far (for diagnostics).
    std::uint64_t bytesReceived() const { return bytesReceived_; }

  private:
    struct Passkey {};

  public:
    HTTPStream(Passkey, std::shared_ptr<const HTTPMessage> request,
               std::shared_ptr<std::istream> body);

  private:
    struct Transfer;

    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t readCallback(char* data, std::size_t size, std::size_t count, void* self);
    static int prerequestCallback(void* self, char*, char*, int, int);
    static int sslContextCallback(void* curl, void* sslContext, void* self);
    static int verifyCallback(void* storeContext, void* self);

    bool configure();
    bool checkTrust(const std::vector<CertificateData>& chain);
    bool needsTrustCheck() const;
    void finished(int curlCode);
    void fail(long code, std::string description);
    void scheduleDelivery();
    void deliver();
    void armTimeout();
    void teardown();

    std::shared_ptr<const HTTPMessage> request_;
    std::shared_ptr<std::istream> bodyStream_;
    std::string proxyHost_;
    int proxyPort_ = 0;
    bool persistent_ = false;
    bool noCellular_ = false;
    int serviceType_ = 0;
    TimeInterval timeout_ = 0;
    SSLSettings ssl_;
    Client client_;
    std::shared_ptr<RunLoop> loop_;
    std::unique_ptr<Transfer> transfer_;

    Status status_ = Status::NotOpen;
    std::optional<Error> error_;
    std::string finalURL_;
    std::string host_;
    bool isHTTPS_ = false;
    std::shared_ptr<HTTPMessage> header_;  // being received
    std::shared_ptr<HTTPMessage> completeHeader_;
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferStart_ = 0;
    std::uint64_t bytesReceived_ = 0;
    bool paused_ = false;
    bool transferDone_ = false;
    bool deliveryPending_ = false;
    bool openSignalled_ = false;
    bool headerSignalled_ = false;
    bool finalSignalled_ = false;
    bool handshakeChecked_ = false;
    bool trustRefused_ = false;
    std::vector<CertificateData> peerChain_;
    std::shared_ptr<Trust> peerTrust_;
};

}  // namespace kit
