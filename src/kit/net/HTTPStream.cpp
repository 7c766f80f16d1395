/*
 * Performs one HTTP request with libcurl on a run loop and hands the answer to a client as stream
 * events. open() checks the URL and proxy, sets up an easy handle and adds it to the loop's multi
 * handle; libcurl's callbacks then fill the header and a byte buffer. They never call the client
 * for events: they schedule deliver(), which signals open, bytes, and then end or error in that
 * order. For TLS, the stream judges the server's chain itself, in the handshake or, on a reused
 * connection, before the request is sent. Loop and proxy must be set before open().
 */
#include "kit/net/HTTPStream.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "kit/foundation/RunLoop.h"
#include "kit/foundation/Timer.h"
#include "kit/net/CurlMulti.h"
#include "kit/net/CurlURL.h"
#include "kit/net/HTTPMessage.h"

namespace kit {

namespace {

// Body bytes held for a slow reader before the transfer is paused.
constexpr std::size_t kPauseThreshold = 4 * 1024 * 1024;
// Receive buffer size asked of libcurl: each read's bytes are copied into the stream's buffer
// and out to the reader while they are still in the cache; larger reads measured slower.
constexpr long kReceiveBufferSize = 64 * 1024;

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The presented chain, kept on the TLS connection so that a reused connection can be checked
// again for the stream that reuses it.
struct ChainHolder {
    std::vector<CertificateData> chain;
};

// OpenSSL calls this when the SSL object is freed, which may be long after the stream that stored
// the chain is gone. The pointer is null if no chain was stored, and deleting null does nothing.
void freeChain(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
    std::unique_ptr<ChainHolder> owned(static_cast<ChainHolder*>(pointer));
}

// The index is process-wide and must be the same for storing and finding, so it is requested once;
// initialising a local static is thread-safe.
int chainIndex() {
    static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeChain);
    return index;
}

// Copies each certificate as DER, in the order of the stack, so the result does not depend on
// OpenSSL's objects. A null stack gives an empty result.
std::vector<CertificateData> chainOf(STACK_OF(X509) * stack) {
    std::vector<CertificateData> out;
    int count = stack ? sk_X509_num(stack) : 0;
    for (int i = 0; i < count; ++i) {
        X509* cert = sk_X509_value(stack, i);
        // The call with null only measures. The second call writes and moves the pointer it is
        // given past the end, hence the separate cursor.
        int size = i2d_X509(cert, nullptr);
        if (size <= 0) continue;
        CertificateData der(static_cast<std::size_t>(size));
        unsigned char* cursor = der.data();
        i2d_X509(cert, &cursor);
        out.push_back(std::move(der));
    }
    return out;
}

void storeChain(SSL* ssl, std::vector<CertificateData> chain) {
    auto holder = std::make_unique<ChainHolder>();
    holder->chain = std::move(chain);
    // a renegotiation may store again: the earlier holder is released first
    std::unique_ptr<ChainHolder> previous(
        static_cast<ChainHolder*>(SSL_get_ex_data(ssl, chainIndex())));
    SSL_set_ex_data(ssl, chainIndex(), holder.release());
}

// The result points into the SSL object's holder: it is valid until that connection is freed or
// another chain is stored on it. Null means none was stored.
const std::vector<CertificateData>* storedChain(SSL* ssl) {
    auto* holder = static_cast<ChainHolder*>(SSL_get_ex_data(ssl, chainIndex()));
    return holder ? &holder->chain : nullptr;
}

bool isIPLiteral(const std::string& host) {
    auto parsed = CurlURL::parse(
        "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + "/");
    return parsed && parsed->hostIsIPAddress();
}

}  // namespace

// What lives only as long as the transfer. libcurl does not copy the header list, so it is kept
// here beside the handle. While added is true the multi handle still uses the easy handle, which
// must be removed there before it is freed.
struct HTTPStream::Transfer {
    std::unique_ptr<CURL, EasyFree> easy;
    std::unique_ptr<curl_slist, ListFree> headers;
    std::shared_ptr<CurlMulti> multi;
    std::shared_ptr<Timer> timeout;
    bool added = false;
};

// Null for a missing message or one that is not a request. Streams are made through these
// factories because the callbacks rely on weak_from_this(), which needs a shared owner.
std::shared_ptr<HTTPStream> HTTPStream::create(std::shared_ptr<const HTTPMessage> request) {
    if (!request || !request->isRequest()) return nullptr;
    return std::make_shared<HTTPStream>(Passkey{}, std::move(request), nullptr);
}

std::shared_ptr<HTTPStream> HTTPStream::createStreamed(std::shared_ptr<const HTTPMessage> request,
                                                       std::shared_ptr<std::istream> body) {
    if (!request || !request->isRequest() || !body) return nullptr;
    return std::make_shared<HTTPStream>(Passkey{}, std::move(request), std::move(body));
}

HTTPStream::HTTPStream(Passkey, std::shared_ptr<const HTTPMessage> request,
                       std::shared_ptr<std::istream> body)
    : request_(std::move(request)), bodyStream_(std::move(body)) {
    finalURL_ = request_->url();
}

// libcurl holds plain pointers to this object as callback data, so the transfer has to be detached
// before the members go.
HTTPStream::~HTTPStream() {
    teardown();
}

// Read once, when open() configures the handle; a later change has no effect.
void HTTPStream::setSOCKSProxy(std::string host, int port) {
    proxyHost_ = std::move(host);
    proxyPort_ = port;
}

void HTTPStream::scheduleInRunLoop(std::shared_ptr<RunLoop> loop) {
    loop_ = std::move(loop);
}

// Null until the final header is complete; an interim 1xx header does not show here.
std::shared_ptr<HTTPMessage> HTTPStream::responseHeader() const {
    return completeHeader_;
}

bool HTTPStream::hasBytesAvailable() const {
    return buffer_.size() > bufferStart_;
}

// False means the stream cannot be opened at all: it was opened before or has no run loop. Other
// failures return true and arrive later as an error event, so the client has one place to handle
// them.
bool HTTPStream::open() {
    if (status_ != Status::NotOpen || !loop_) return false;
    status_ = Status::Opening;
    auto url = CurlURL::parse(request_->url());
    host_ = url ? url->host() : std::string();
    isHTTPS_ = url && url->scheme() == "https";

    if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
        fail(-1002, "unsupported URL");
        return true;
    }
    if (!proxyHost_.empty() && !isIPLiteral(proxyHost_)) {
        // a proxy given by name would have to be looked up here
        fail(-1004, "The SOCKS proxy must be given as an IP address.");
        return true;
    }
    // Names are not looked up on this machine: without a proxy only an address can be reached, and
    // with one the name is passed on to it.
    if (proxyHost_.empty() && !url->hostIsIPAddress()) {
        fail(-1003, "A server with the specified hostname could not be found.");
        return true;
    }
    if (!configure()) {
        fail(-1, "The request could not be prepared.");
        return true;
    }
    transfer_->multi = CurlMulti::forRunLoop(loop_);
    std::weak_ptr<HTTPStream> weak = weak_from_this();
    // The completion holds the stream weakly, so a transfer under way does not keep alive a stream
    // its owner has dropped.
    if (!transfer_->multi->add(transfer_->easy.get(), [weak](CURLcode code) {
            if (auto self = weak.lock()) self->finished(code);
        })) {
        fail(-1, "The request could not be started.");
        return true;
    }
    transfer_->added = true;
    status_ = Status::Open;
    armTimeout();
    scheduleDelivery();  // open-completed
    return true;
}

// Builds the handle and all its options from the message. False when there is no handle or a
// header line could not be added; the caller then fails the stream, which frees what was built so
// far.
bool HTTPStream::configure() {
    transfer_ = std::make_unique<Transfer>();
    transfer_->easy.reset(curl_easy_init());
    CURL* easy = transfer_->easy.get();
    if (!easy) return false;

    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, request_->url().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // The client gets the server's answer as it was sent: a redirect is delivered as a response,
    // and a compressed body stays compressed.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(
        easy, CURLOPT_HTTP_VERSION,
        request_->version() == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // The environment's proxy settings never apply: the one proxy is ours, and nothing bypasses it.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    if (!proxyHost_.empty()) {
        std::string host =
            proxyHost_.find(':') != std::string::npos ? "[" + proxyHost_ + "]" : proxyHost_;
        std::string proxy = "socks5h://" + host + ":" + std::to_string(proxyPort_);
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    // Both are needed: the first keeps this request off an old connection, the second keeps later
    // requests off this one.
    if (!persistent_) {
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HTTPStream::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HTTPStream::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HTTPStream::prerequestCallback);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

    // TLS: our own check in the handshake replaces libcurl's; sessions are not resumed, so every
    // new connection shows its chain.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &HTTPStream::sslContextCallback);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);

    // The method and body.
    const std::string& method = request_->method();
    bool hasBody = !request_->body().empty();
    // An upload would be sent as PUT, so the message's own method is set over it.
    if (bodyStream_) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HTTPStream::readCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
        // Besides sending HEAD, this tells libcurl not to wait for a body, which a Content-Length
        // in the answer would otherwise announce.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || hasBody) {
        // The size is given explicitly because a body may contain zero bytes. libcurl does not
        // copy the data; request_ keeps it alive. An empty POST passes "" with size 0, as without
        // any data libcurl would ask a read callback for the body.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request_->body().size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         hasBody ? reinterpret_cast<const char*>(request_->body().data()) : "");
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The header fields: exactly the message's, nothing libcurl would add on its own.
    curl_slist* list = nullptr;
    // On failure curl_slist_append returns null and leaves the old list intact, so the old head is
    // kept and can still be freed.
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown) list = grown;
        return grown != nullptr;
    };
    bool ok = true;
    for (const auto& [name, value] : request_->headerFields().fields()) {
        // libcurl reads "Name:" as an order to drop the field; "Name;" is its form for sending the
        // field with an empty value.
        ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
    }
    // A name with nothing after the colon stops libcurl from adding its own field, here for those
    // the message does not have.
    for (const char* implicit : {"Accept", "Expect", "Content-Type"}) {
        if (!request_->headerFields().contains(implicit))
            ok = ok && append(std::string(implicit) + ":");
    }
    if (!persistent_ && !request_->headerFields().contains("Connection")) {
        ok = ok && append("Connection: close");
    }
    // Ownership is taken before the check, so a partly built list is freed too.
    transfer_->headers.reset(list);
    if (!ok) return false;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    return true;
}

// libcurl calls this once per header line, the status line and the closing blank line included.
// After "HTTP/1.1 100 Continue" and its blank line the header is complete but not final, so the
// next line, "HTTP/1.1 200 OK", starts a new message, and that one is published.
std::size_t HTTPStream::headerCallback(char* data, std::size_t size, std::size_t count,
                                       void* self) {
    auto* stream = static_cast<HTTPStream*>(self);
    std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (stream->completeHeader_) return bytes;  // trailers after a chunked body are not kept
    if (!stream->header_ || stream->header_->isHeaderComplete()) {
        // a new status line: the first answer, or the final one after an interim 1xx
        stream->header_ = HTTPMessage::createEmptyResponse();
        stream->header_->setURL(stream->finalURL_);
    }
    if (!stream->header_->appendBytes(line)) return 0;  // unparsable: fails the transfer
    if (stream->header_->isHeaderComplete()) {
        int status = stream->header_->statusCode();
        if (status >= 200 || status < 100) {
            stream->completeHeader_ = stream->header_;
            stream->scheduleDelivery();
        }
    }
    stream->armTimeout();
    return bytes;
}

// The limit is tested before the bytes are added, so the buffer may exceed it by one piece. On a
// pause nothing is stored: libcurl keeps this piece and offers it again after read() resumes the
// transfer.
std::size_t HTTPStream::writeCallback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* stream = static_cast<HTTPStream*>(self);
    std::size_t bytes = size * count;
    if (stream->buffer_.size() - stream->bufferStart_ >= kPauseThreshold) {
        stream->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (stream->bufferStart_ > 0 && stream->bufferStart_ == stream->buffer_.size()) {
        stream->buffer_.clear();
        stream->bufferStart_ = 0;
    }
    // as bytes, so that the copy is one memcpy rather than a conversion of each char
    const auto* received = reinterpret_cast<const std::uint8_t*>(data);
    stream->buffer_.insert(stream->buffer_.end(), received, received + bytes);
    stream->bytesReceived_ += bytes;
    stream->armTimeout();
    stream->scheduleDelivery();
    return bytes;
}

std::size_t HTTPStream::readCallback(char* data, std::size_t size, std::size_t count, void* self) {
    auto* stream = static_cast<HTTPStream*>(self);
    std::istream& body = *stream->bodyStream_;
    body.read(data, static_cast<std::streamsize>(size * count));
    // At the end of the stream read() sets eof and fail but not bad, so a short last piece is
    // still sent, and the next call returns 0, which ends the body.
    if (body.bad()) return CURL_READFUNC_ABORT;
    return static_cast<std::size_t>(body.gcount());
}

bool HTTPStream::needsTrustCheck() const {
    return isHTTPS_ && (ssl_.trustCheck || ssl_.validatesCertificateChain);
}

// Judges a chain for this stream and records chain and verdict. A check function replaces the
// standard evaluation; it does not add to it. The name checked is the URL's host unless a peer
// name is set. When no Trust can be made, the chain is refused.
bool HTTPStream::checkTrust(const std::vector<CertificateData>& chain) {
    peerChain_ = chain;
    if (!needsTrustCheck()) return true;
    std::string name = ssl_.peerName.empty() ? host_ : ssl_.peerName;
    peerTrust_ = Trust::create(chain, name);
    bool accepted = false;
    if (peerTrust_) {
        if (ssl_.trustCheck) {
            accepted = ssl_.trustCheck(*peerTrust_);
        } else {
            Trust::Result result{};
            accepted =
                peerTrust_->evaluate(result) == Trust::StatusSuccess && Trust::isTrusted(result);
        }
    }
    trustRefused_ = !accepted;
    return accepted;
}

// libcurl calls this after applying its own TLS options, so the verification mode set here
// overrides the one configured through CURLOPT_SSL_VERIFYPEER.
int HTTPStream::sslContextCallback(void*, void* sslContext, void* self) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A kept connection may serve a later stream; a renegotiation there would call back into the
    // stream that made the connection, so none is allowed.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    // Peer verification must be on for a refusal to abort the handshake; the decision itself is
    // the callback's.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(
        context,
        [](X509_STORE_CTX* store, void* arg) { return HTTPStream::verifyCallback(store, arg); },
        self);
    return CURLE_OK;
}

// Replaces OpenSSL's chain verification: 1 continues the handshake, 0 aborts it. The untrusted
// certificates in the store context are those the server presented. The chain is stored on the
// connection for later streams, and handshakeChecked_ spares this stream a second check before its
// request. An empty chain is refused even when no trust check was asked for.
int HTTPStream::verifyCallback(void* storeContext, void* self) {
    auto* store = static_cast<X509_STORE_CTX*>(storeContext);
    auto* stream = static_cast<HTTPStream*>(self);
    auto chain = chainOf(X509_STORE_CTX_get0_untrusted(store));
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl) storeChain(ssl, chain);
    stream->handshakeChecked_ = true;
    if (chain.empty() || !stream->checkTrust(chain)) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        stream->trustRefused_ = true;
        return 0;
    }
    return 1;
}

// Runs when the connection is ready but before the request is sent, so an abort keeps the request
// from a server this stream does not accept. If the session or its stored chain cannot be had, the
// stream goes on only when it needs no trust check.
int HTTPStream::prerequestCallback(void* self, char*, char*, int, int) {
    auto* stream = static_cast<HTTPStream*>(self);
    if (!stream->isHTTPS_ || stream->handshakeChecked_) return CURL_PREREQFUNC_OK;
    // A kept connection: its handshake ran for an earlier stream, so check its chain for this one.
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(stream->transfer_->easy.get(), CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK ||
        !info || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) {
        stream->trustRefused_ = stream->needsTrustCheck();
        return stream->trustRefused_ ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    }
    const auto* chain = storedChain(static_cast<SSL*>(info->internals));
    stream->handshakeChecked_ = true;
    if (!chain || chain->empty()) {
        stream->trustRefused_ = stream->needsTrustCheck();
        return stream->trustRefused_ ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    }
    return stream->checkTrust(*chain) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

// Turns libcurl's result into the stream's state. The handle is marked as no longer added first,
// so that a teardown does not remove it again.
void HTTPStream::finished(int curlCode) {
    if (transfer_) {
        transfer_->added = false;
        if (transfer_->timeout) transfer_->timeout->invalidate();
    }
    auto code = static_cast<CURLcode>(curlCode);
    if (status_ == Status::Closed || status_ == Status::Error) return;
    // Tested before the code, because a refusal reaches here under different codes: a failed
    // handshake, or an abort from the prerequest callback.
    if (trustRefused_) {
        fail(-1202, "The certificate for this server is invalid.");
        return;
    }
    switch (code) {
        case CURLE_OK:
            if (!completeHeader_) {
                fail(-1011, "The server's answer held no complete response header.");
                return;
            }
            // Not the end for the client yet: deliver() signals the end once the buffer has been
            // read empty.
            transferDone_ = true;
            scheduleDelivery();
            return;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_PROXY:
            fail(-1004, "Could not connect to the server.");
            return;
        case CURLE_COULDNT_RESOLVE_HOST:
            fail(-1003, "A server with the specified hostname could not be found.");
            return;
        case CURLE_PROXY: {
            long reply = CURLPX_OK;
            // The detailed SOCKS reply has to be fetched before fail(), which frees the handle.
            curl_easy_getinfo(transfer_->easy.get(), CURLINFO_PROXY_ERROR, &reply);
            switch (reply) {
                case CURLPX_REPLY_HOST_UNREACHABLE:
                case CURLPX_RESOLVE_HOST:
                    fail(-1003, "A server with the specified hostname could not be found.");
                    return;
                case CURLPX_REPLY_TTL_EXPIRED:
                    fail(-1001, "The request timed out.");
                    return;
                default:
                    fail(-1004, "Could not connect to the server. (SOCKS reply " +
                                    std::to_string(reply) + ")");
                    return;
            }
        }
        case CURLE_OPERATION_TIMEDOUT:
            fail(-1001, "The request timed out.");
            return;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            fail(-1200,
                 "An SSL error has occurred and a secure connection to the server cannot be made.");
            return;
        case CURLE_PEER_FAILED_VERIFICATION:
            fail(-1202, "The certificate for this server is invalid.");
            return;
        case CURLE_UNSUPPORTED_PROTOCOL:
            fail(-1002, "unsupported URL");
            return;
        case CURLE_URL_MALFORMAT:
            fail(-1000, "bad URL");
            return;
        case CURLE_READ_ERROR:
            fail(-1021, "The request body stream could not be read.");
            return;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_WRITE_ERROR:  // the header callback refused an unparsable header
            fail(-1011, "The server's answer is not HTTP.");
            return;
        default:
            fail(-1005, std::string("The network connection was lost. (") +
                            curl_easy_strerror(code) + ")");
            return;
    }
}

// The first failure wins, and a closed stream records none. The transfer is dropped but buffer_ is
// kept, so that deliver() can still hand over the bytes received before the failure.
void HTTPStream::fail(long code, std::string description) {
    if (status_ == Status::Closed || status_ == Status::Error) return;
    Value info = Value::dictionary({{kLocalizedDescriptionKey, std::move(description)},
                                    {kErrorFailingURLStringKey, finalURL_}});
    error_ = Error(kURLErrorDomain, code, info);
    status_ = Status::Error;
    teardown();
    scheduleDelivery();
}

// Limits the time without progress, not the whole request: header lines and body bytes each move
// the date. With a timeout of 60, bytes arriving at second 50 move it to 110. Zero or less means
// no limit.
void HTTPStream::armTimeout() {
    if (timeout_ <= 0 || !transfer_ || !loop_) return;
    if (!transfer_->timeout) {
        std::weak_ptr<HTTPStream> weak = weak_from_this();
        transfer_->timeout = Timer::make(timeout_, false, [weak](Timer&) {
            if (auto self = weak.lock()) self->fail(-1001, "The request timed out.");
        });
        loop_->addTimer(transfer_->timeout);
        return;
    }
    transfer_->timeout->setFireDate(monotonicNow() + timeout_);
}

// Several changes before the loop gets round to it share one delivery. The flag is cleared at the
// start of deliver(), so anything that happens during a client callback can schedule another.
void HTTPStream::scheduleDelivery() {
    if (deliveryPending_ || !loop_) return;
    deliveryPending_ = true;
    std::weak_ptr<HTTPStream> weak = weak_from_this();
    loop_->perform([weak] {
        if (auto self = weak.lock()) self->deliver();
    });
}

void HTTPStream::deliver() {
    deliveryPending_ = false;
    auto self = shared_from_this();  // a client may drop its last reference in a callback
    // False once the client has closed the stream in its callback; deliver() must then stop, as no
    // event may follow a close.
    auto signal = [&](Event event) {
        if (client_) client_(*this, event);
        return status_ != Status::Closed;
    };
    if (status_ == Status::Closed || finalSignalled_) return;
    if (!openSignalled_) {
        openSignalled_ = true;
        if (!signal(Event::OpenCompleted)) return;
    }
    if (status_ == Status::Error) {
        // Body bytes that came in before the failure are the server's: hand them over first, so
        // that a resume can count them. The error follows once the reader has taken them all.
        if (completeHeader_ && hasBytesAvailable()) {
            headerSignalled_ = true;
            if (!signal(Event::HasBytesAvailable)) return;
            if (hasBytesAvailable()) return;  // read() tells again once the buffer is empty
        }
        finalSignalled_ = true;
        signal(Event::ErrorOccurred);
        return;
    }
    // Signalled once for the header even when there are no bytes, so that the client can look at
    // the response of a bodiless answer.
    if (completeHeader_ && (!headerSignalled_ || hasBytesAvailable())) {
        headerSignalled_ = true;
        status_ = Status::Reading;
        std::size_t before = buffer_.size() - bufferStart_;
        if (!signal(Event::HasBytesAvailable)) return;
        std::size_t after = buffer_.size() - bufferStart_;
        // With 100 bytes before and 40 after, the client is told again. With 100 and 100 it took
        // nothing, and repeating at once would spin the loop; new bytes will schedule the next
        // delivery.
        if (after > 0 && after < before) scheduleDelivery();  // read partly: tell again
    }
    if (transferDone_ && !hasBytesAvailable() && status_ != Status::Error) {
        finalSignalled_ = true;
        status_ = Status::AtEnd;
        signal(Event::EndEncountered);
    }
}

// Copies up to max bytes and returns the count, 0 when none are waiting. Consumed bytes are
// skipped by moving bufferStart_, which avoids shifting the rest on each small read.
std::size_t HTTPStream::read(std::uint8_t* buffer, std::size_t max) {
    std::size_t available = buffer_.size() - bufferStart_;
    std::size_t count = std::min(available, max);
    if (count == 0) return 0;
    std::memcpy(buffer, buffer_.data() + bufferStart_, count);
    bufferStart_ += count;
    if (bufferStart_ == buffer_.size()) {
        buffer_.clear();
        bufferStart_ = 0;
    } else if (bufferStart_ > (1u << 20) && bufferStart_ > buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(bufferStart_));
        bufferStart_ = 0;
    }
    // Resumes below half the limit, 2 MiB, rather than just under it, so that small reads do not
    // switch the transfer on and off.
    if (paused_ && buffer_.size() - bufferStart_ < kPauseThreshold / 2 && transfer_ &&
        transfer_->added) {
        // Cleared first because curl_easy_pause may call writeCallback before it returns, and that
        // may pause again.
        paused_ = false;
        curl_easy_pause(transfer_->easy.get(), CURLPAUSE_CONT);
        transfer_->multi->kick();
    }
    // Checked after the resume, which may have added bytes. The last read has to trigger the end
    // or error event that deliver() held back while bytes were waiting.
    if (!hasBytesAvailable() && (transferDone_ || status_ == Status::Error)) scheduleDelivery();
    return count;
}

void HTTPStream::close() {
    if (status_ == Status::Closed) return;
    // Set before the teardown, so that a delivery already scheduled finds the stream closed and
    // signals nothing.
    status_ = Status::Closed;
    teardown();
}

// May be called repeatedly, from close(), fail() and the destructor. The order matters: the handle
// leaves the multi handle before the reset frees it.
void HTTPStream::teardown() {
    if (!transfer_) return;
    if (transfer_->timeout) transfer_->timeout->invalidate();
    if (transfer_->added && transfer_->multi) {
        transfer_->multi->remove(transfer_->easy.get());
        transfer_->added = false;
    }
    transfer_.reset();
}

}  // namespace kit
