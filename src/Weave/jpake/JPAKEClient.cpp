#include "Weave/jpake/JPAKEClient.h"

#include "Weave/jpake/JPAKEKeys.h"
#include "Weave/jpake/JPAKERequest.h"
#include "Weave/jpake/JPAKEStrings.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/security/AES.h"
#include "kit/security/KeyDerivation.h"
#include "kit/security/SecureRandom.h"

namespace tavrin {

namespace {

constexpr unsigned kModulusLength = 3072;
constexpr const char* kSignerIdentity = "receiver";
constexpr const char* kPeerIdentity = "sender";
constexpr std::string_view kConfirmation = "0123456789ABCDEF";
constexpr std::size_t kIVSize = 16;
constexpr std::size_t kHMACSize = 32;

constexpr const char* kUnexpectedServerResponseText = "The server returned an unexpected response";
constexpr const char* kInvalidServerResponseText = "The server returned an invalid response";
constexpr const char* kTimeoutText = "Timeout while waiting for the peer response";
constexpr const char* kInvalidCryptoPayloadText = "The message contains invalid crypto payload";
constexpr const char* kUnableToRequestChannelText = "Unable to request channel";

const char* descriptionForCode(long code) {
    switch (code) {
        case JPAKEClient::kUnexpectedServerResponse: return kUnexpectedServerResponseText;
        case JPAKEClient::kInvalidServerResponse: return kInvalidServerResponseText;
        case JPAKEClient::kTimeoutError: return kTimeoutText;
        case JPAKEClient::kInvalidCryptoPayload: return kInvalidCryptoPayloadText;
        case JPAKEClient::kUnableToRequestChannel: return kUnableToRequestChannelText;
        default: return "";
    }
}

bool isString(const kit::Value& dictionary, const char* key) {
    return dictionary.contains(key) && dictionary[key].isString();
}

bool isDictionary(const kit::Value& dictionary, const char* key) {
    return dictionary.contains(key) && dictionary[key].isDictionary();
}

// A proof as a peer message must carry it: "gr" and "b" as text ("id" is not examined).
bool isProof(const kit::Value& payload, const char* key) {
    return isDictionary(payload, key) && isString(payload[key], "gr") && isString(payload[key], "b");
}

bool isValidUTF8(const kit::Data& data) {
    const std::uint8_t* p = data.bytes();
    const std::uint8_t* end = p + data.length();
    while (p < end) {
        const std::uint8_t lead = *p++;
        if (lead < 0x80) continue;
        std::size_t more;
        std::uint32_t point;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, point = lead & 0x07;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < more) return false;
        for (std::size_t i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            point = (point << 6) | (p[i] & 0x3F);
        }
        p += more;
        // Overlong forms, surrogates and points beyond Unicode are not UTF-8.
        static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < kSmallest[more] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

}  // namespace

JPAKEClient::JPAKEClient(kit::URL server, JPAKEClientDelegate* delegate,
                         std::shared_ptr<JPAKEReporter> reporter)
    : server_(std::move(server)),
      delegate_(delegate),
      reporter_(std::move(reporter)),
      clientIdentifier_(stringWithJPAKEClientIdentifier().value_or("")) {}

JPAKEClient::~JPAKEClient() { stopEverything(); }

void JPAKEClient::start() {
    kit::HTTPRequest::setShouldUpdateNetworkActivityIndicator(false);
    requestChannel();
}

void JPAKEClient::cancel() {
    stopEverything();
    delegate_->clientDidCancel(*this);
}

void JPAKEClient::abort() { stopEverything(); }

void JPAKEClient::restart() {
    stopEverything();
    channel_.reset();
    secret_.clear();
    party_.reset();
    etag_.reset();
    key_.reset();
    clientIdentifier_ = stringWithJPAKEClientIdentifier().value_or("");
    start();
}

void JPAKEClient::stopEverything() {
    // The cancelled requests' failure callbacks run now and end silently.
    queue_.cancelAllOperations();
    dropTimer();
}

// Step 1: the channel.

void JPAKEClient::requestChannel() {
    if (clientIdentifier_.empty()) return fail(kArithmeticError);
    auto request = jpakeRequest(server_, "/new_channel", "GET");
    if (!request) return fail(kUnableToRequestChannel);
    request->setCompletionBlock([this](kit::HTTPRequest& r) { requestChannelDidFinish(r); });
    request->setFailedBlock([this](kit::HTTPRequest& r) { requestChannelDidFail(r); });
    queueRequest(request);
}

void JPAKEClient::requestChannelDidFinish(kit::HTTPRequest& request) {
    const std::string text = request.responseString();
    // The answer is the id as a JSON string: one character before it and one after it.
    if (request.responseStatusCode() != 200 || text.size() < 2) {
        reportUnexpectedServerResponse();
        return fail(kUnexpectedServerResponse);
    }
    channel_ = text.substr(1, text.size() - 2);
    auto secret = stringWithJPAKESecret();
    if (!secret) return fail(kArithmeticError);
    secret_ = *secret;
    putMessageOne();
}

void JPAKEClient::requestChannelDidFail(kit::HTTPRequest& request) {
    if (requestWasCancelled(request)) return;
    fail(kUnableToRequestChannel);
}

// Step 2: own message 1.

void JPAKEClient::putMessageOne() {
    party_ = JPAKEParty::partyWithPassword(secret_, kModulusLength, kSignerIdentity, kPeerIdentity);
    if (!party_) return fail(kArithmeticError);
    kit::Value payload = party_->generateMessageOne();
    if (payload.isNull()) return fail(kArithmeticError);
    putMessage("receiver1", payload, true, &JPAKEClient::putMessageOneDidFinish,
               &JPAKEClient::putMessageOneDidFail);
}

void JPAKEClient::putMessageOneDidFinish(kit::HTTPRequest& request) {
    // The code is shown once the slot holds our message; the delegate may do anything then, so
    // the poll is set up first.
    if (!putAnswered(request, false, &JPAKEClient::getDesktopMessageOne)) return;
    delegate_->clientDidGenerateSecret(*this, jpakeCode(secret_, *channel_));
}

void JPAKEClient::putMessageOneDidFail(kit::HTTPRequest& request) { transportFailed(request); }

// Step 3: the peer's message 1.

void JPAKEClient::getDesktopMessageOne() {
    getPeerMessage(&JPAKEClient::getDesktopMessageOneDidFinish,
                   &JPAKEClient::getDesktopMessageOneDidFail);
}

void JPAKEClient::getDesktopMessageOneDidFinish(kit::HTTPRequest& request) {
    auto message = peerMessage(request, initialPollRetries_, &JPAKEClient::validateDesktopMessageOne,
                               &JPAKEClient::getDesktopMessageOne);
    if (message) putMobileMessageTwo((*message)["payload"]);
}

void JPAKEClient::getDesktopMessageOneDidFail(kit::HTTPRequest& request) {
    transportFailed(request);
}

// Step 4: own message 2.

void JPAKEClient::putMobileMessageTwo(const kit::Value& payload) {
    kit::Value messageTwo = party_->generateMessageTwoFromMessageOne(payload);
    if (messageTwo.isNull()) return fail(kArithmeticError);
    putMessage("receiver2", messageTwo, false, &JPAKEClient::putMobileMessageTwoDidFinish,
               &JPAKEClient::putMobileMessageTwoDidFail);
}

void JPAKEClient::putMobileMessageTwoDidFinish(kit::HTTPRequest& request) {
    putAnswered(request, true, &JPAKEClient::getDesktopMessageTwo);
}

void JPAKEClient::putMobileMessageTwoDidFail(kit::HTTPRequest& request) {
    transportFailed(request);
}

// Step 5: the peer's message 2, which gives the key.

void JPAKEClient::getDesktopMessageTwo() {
    getPeerMessage(&JPAKEClient::getDesktopMessageTwoDidFinish,
                   &JPAKEClient::getDesktopMessageTwoDidFail);
}

void JPAKEClient::getDesktopMessageTwoDidFinish(kit::HTTPRequest& request) {
    auto message = peerMessage(request, pollRetries_, &JPAKEClient::validateDesktopMessageTwo,
                               &JPAKEClient::getDesktopMessageTwo);
    if (!message) return;
    key_ = party_->generateKeyFromMessageTwo((*message)["payload"]);
    if (!key_) return fail(kArithmeticError);
    putMobileMessageThree();
}

void JPAKEClient::getDesktopMessageTwoDidFail(kit::HTTPRequest& request) {
    transportFailed(request);
}

// Step 6: own message 3, the key confirmation.

void JPAKEClient::putMobileMessageThree() {
    auto keys = JPAKEKeys::withMasterKey(*key_);
    auto iv = kit::SecureRandom::bytes(kIVSize);
    if (!keys || !iv) return fail(kArithmeticError);
    auto ciphertext = kit::AES::encryptCBC256(keys->cryptoKey(), *iv, kit::Data(kConfirmation), true);
    if (!ciphertext) return fail(kArithmeticError);
    putMessage("receiver3",
               kit::Value::dictionary({{"ciphertext", ciphertext->base64()}, {"IV", iv->base64()}}),
               false, &JPAKEClient::putMobileMessageThreeDidFinish,
               &JPAKEClient::putMobileMessageThreeDidFail);
}

void JPAKEClient::putMobileMessageThreeDidFinish(kit::HTTPRequest& request) {
    putAnswered(request, true, &JPAKEClient::getDesktopMessageThree);
}

void JPAKEClient::putMobileMessageThreeDidFail(kit::HTTPRequest& request) {
    transportFailed(request);
}

// Step 7: the peer's message 3, the credentials.

void JPAKEClient::getDesktopMessageThree() {
    getPeerMessage(&JPAKEClient::getDesktopMessageThreeDidFinish,
                   &JPAKEClient::getDesktopMessageThreeDidFail);
}

void JPAKEClient::getDesktopMessageThreeDidFinish(kit::HTTPRequest& request) {
    auto message = peerMessage(request, pollRetries_, &JPAKEClient::validateDesktopMessageThree,
                               &JPAKEClient::getDesktopMessageThree);
    if (!message) return;
    auto payload = decryptPayload((*message)["payload"], key_.value_or(kit::Data()));
    if (!payload.ok()) return fail(payload.error());
    delegate_->clientDidReceivePayload(*this, payload.value());
}

void JPAKEClient::getDesktopMessageThreeDidFail(kit::HTTPRequest& request) {
    transportFailed(request);
}

// The steps' common parts.

void JPAKEClient::putMessage(const std::string& type, const kit::Value& payload, bool first,
                             Handler finished, Handler failed) {
    auto body = kit::JSON::serialize(messageWithType(type, payload));
    auto request = jpakeRequest(server_, "/" + channel_.value_or(""), "PUT");
    if (!body.ok() || !request) return fail(kUnexpectedServerResponse);
    if (first) {
        request->addRequestHeader("If-None-Match", "*");
    } else {
        request->addRequestHeader("If-Match", etag_.value_or(""));
    }
    request->appendPostData(kit::Data(body.value()));
    request->setCompletionBlock([this, finished](kit::HTTPRequest& r) { (this->*finished)(r); });
    request->setFailedBlock([this, failed](kit::HTTPRequest& r) { (this->*failed)(r); });
    queueRequest(request);
}

bool JPAKEClient::putAnswered(kit::HTTPRequest& request, bool reportRefusal,
                              void (JPAKEClient::*poll)()) {
    const int status = request.responseStatusCode();
    auto etag = request.responseHeaders().value("Etag");
    // 412: the slot already holds our message (an answer lost on the way, and sent again).
    if (status != 200 && status != 412) {
        if (reportRefusal) reportUnexpectedServerResponse();
    } else if (!etag) {
        // The next request would have no condition to send.
        reportUnexpectedServerResponse();
    } else {
        etag_ = *etag;
        pollRetryCount_ = 0;
        startPollTimer(pollDelay_, poll);
        return true;
    }
    fail(kUnexpectedServerResponse);
    return false;
}

void JPAKEClient::getPeerMessage(Handler finished, Handler failed) {
    auto request = jpakeRequest(server_, "/" + channel_.value_or(""), "GET");
    if (!request) return fail(kUnexpectedServerResponse);
    request->addRequestHeader("If-None-Match", etag_.value_or(""));
    ++pollRetryCount_;
    request->setCompletionBlock([this, finished](kit::HTTPRequest& r) { (this->*finished)(r); });
    request->setFailedBlock([this, failed](kit::HTTPRequest& r) { (this->*failed)(r); });
    queueRequest(request);
}

std::optional<kit::Value> JPAKEClient::peerMessage(kit::HTTPRequest& request, std::uint64_t budget,
                                                   Validator validate,
                                                   void (JPAKEClient::*poll)()) {
    dropTimer();
    switch (request.responseStatusCode()) {
        case 200: {
            auto parsed = kit::JSON::parse(request.responseString());
            kit::Value message = parsed.ok() ? parsed.value() : kit::Value();
            if (!(this->*validate)(message)) {
                reportInvalidMessageError();
                fail(kInvalidServerResponse);
                return std::nullopt;
            }
            if (auto etag = request.responseHeaders().value("Etag")) etag_ = *etag;
            return message;
        }
        case 304:
            if (pollRetryCount_ < budget) {
                startPollTimer(pollInterval_, poll);
            } else {
                reportTimeoutError();
                fail(kTimeoutError);
            }
            return std::nullopt;
        default:
            reportUnexpectedServerResponse();
            fail(kUnexpectedServerResponse);
            return std::nullopt;
    }
}

void JPAKEClient::transportFailed(kit::HTTPRequest& request) {
    dropTimer();
    if (requestWasCancelled(request)) return;
    fail(request.error().value_or(errorWithCode(kUnexpectedServerResponse,
                                                kUnexpectedServerResponseText)));
}

void JPAKEClient::startPollTimer(std::uint64_t milliseconds, void (JPAKEClient::*poll)()) {
    dropTimer();
    timer_ = kit::Timer::scheduledTimer(static_cast<double>(milliseconds) / 1000.0, false,
                                        [this, poll](kit::Timer&) { (this->*poll)(); });
}

void JPAKEClient::dropTimer() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void JPAKEClient::queueRequest(const std::shared_ptr<kit::HTTPRequest>& request) {
    request->addRequestHeader("X-KeyExchange-Id", clientIdentifier_);
    queue_.addOperation(request);
}

void JPAKEClient::fail(long code) { fail(errorWithCode(code, descriptionForCode(code))); }

void JPAKEClient::fail(const kit::Error& error) {
    // The delegate may destroy the client: nothing may follow this call.
    delegate_->clientDidFailWithError(*this, error);
}

// Validation.

bool JPAKEClient::validateBasicMessage(const kit::Value& message) {
    if (message.isDictionary() && isString(message, "type") && message.contains("payload")) {
        return true;
    }
    reportInvalidMessageError();
    return false;
}

bool JPAKEClient::validateMessage(const kit::Value& message, const char* type,
                                  const std::function<bool(const kit::Value&)>& payloadIsValid,
                                  bool reportPayloadThatIsNoDictionary) {
    if (!validateBasicMessage(message)) return false;
    if (message["type"].string() != type) {
        reportWrongMessageError();
        return false;
    }
    const kit::Value& payload = message["payload"];
    if (!payload.isDictionary()) {
        if (reportPayloadThatIsNoDictionary) reportInvalidMessageError();
        return false;
    }
    if (!payloadIsValid(payload)) {
        reportInvalidMessageError();
        return false;
    }
    return true;
}

bool JPAKEClient::validateDesktopMessageOne(const kit::Value& message) {
    return validateMessage(
        message, "sender1",
        [](const kit::Value& p) {
            return isProof(p, "zkp_x1") && isProof(p, "zkp_x2") && isString(p, "gx1") &&
                   isString(p, "gx2");
        },
        false);
}

bool JPAKEClient::validateDesktopMessageTwo(const kit::Value& message) {
    return validateMessage(
        message, "sender2",
        [](const kit::Value& p) { return isProof(p, "zkp_A") && isString(p, "A"); }, true);
}

bool JPAKEClient::validateDesktopMessageThree(const kit::Value& message) {
    return validateMessage(
        message, "sender3",
        [](const kit::Value& p) {
            return isString(p, "ciphertext") && isString(p, "IV") && isString(p, "hmac");
        },
        true);
}

kit::Result<kit::Value> JPAKEClient::decryptPayload(const kit::Value& payload, const kit::Data&) {
    const kit::Error invalid = errorWithCode(kInvalidCryptoPayload, kInvalidCryptoPayloadText);
    auto keys = key_ ? JPAKEKeys::withMasterKey(*key_) : std::nullopt;
    if (!keys) {
        reportKeyMismatchError();
        return invalid;
    }
    const std::string ciphertextText = payload["ciphertext"].string().value_or("");
    const kit::Data iv = kit::Data::fromBase64Lax(payload["IV"].string().value_or(""));
    const kit::Data ciphertext = kit::Data::fromBase64Lax(ciphertextText);
    const auto hmac = kit::Data::fromHex(payload["hmac"].string().value_or(""));
    if (iv.length() != kIVSize || ciphertext.empty() || !hmac || hmac->length() != kHMACSize) {
        reportInvalidMessageError();
        return invalid;
    }
    // The tag covers the Base64 text as sent, not the bytes it stands for.
    const kit::Data tag = kit::KeyDerivation::hmacSHA256(keys->hmacKey(), kit::Data(ciphertextText));
    if (!kit::KeyDerivation::constantTimeEquals(tag, *hmac)) {
        reportKeyMismatchError();
        return invalid;
    }
    auto plaintext = kit::AES::decryptCBC256(keys->cryptoKey(), iv, ciphertext, true);
    if (!plaintext) {
        reportKeyMismatchError();
        return invalid;
    }
    if (!isValidUTF8(*plaintext)) {
        reportInvalidMessageError();
        return invalid;
    }
    auto value = kit::JSON::parse(plaintext->toString());
    if (!value.ok()) {
        reportInvalidMessageError();
        return invalid;
    }
    return value.value();
}

// Messages, errors and requests.

kit::Value JPAKEClient::messageWithType(const std::string& type, const kit::Value& payload) {
    return kit::Value::dictionary({{"type", type}, {"payload", payload}});
}

kit::Error JPAKEClient::errorWithCode(long code, const std::string& description) {
    return kit::Error::withDescription(kErrorDomain, code, description);
}

bool JPAKEClient::requestWasCancelled(const kit::HTTPRequest& request) {
    const auto& error = request.error();
    return error && error->domain() == kit::HTTPRequest::kErrorDomain &&
           error->code() == kit::HTTPRequest::kCancelledErrorCode;
}

void JPAKEClient::logResponse(const kit::HTTPRequest& request) {
    KIT_LOG("%s %s: status %d, %s", request.requestMethod().c_str(),
            request.url().absoluteString().c_str(), request.responseStatusCode(),
            request.responseString().c_str());
    for (const auto& [name, value] : request.responseHeaders().fields()) {
        KIT_LOG("  %s: %s", name.c_str(), value.c_str());
    }
}

void JPAKEClient::logFailedRequest(const kit::HTTPRequest& request) {
    KIT_LOG("%s %s failed: %s", request.requestMethod().c_str(),
            request.url().absoluteString().c_str(),
            request.error() ? request.error()->localizedDescription().c_str() : "no error");
    logResponse(request);
}

// Reports.

void JPAKEClient::reportTimeoutError() { report("jpake.error.timeout"); }
void JPAKEClient::reportInvalidMessageError() { report("jpake.error.invalid"); }
void JPAKEClient::reportWrongMessageError() { report("jpake.error.wrongmessage"); }
void JPAKEClient::reportKeyMismatchError() { report("jpake.error.keymismatch"); }
void JPAKEClient::reportUnexpectedServerResponse() { report("jpake.error.server"); }

void JPAKEClient::report(const char* text) {
    if (!reporter_) return;
    std::optional<std::string> session;
    if (!clientIdentifier_.empty()) session = clientIdentifier_;
    reporter_->reportMessage(std::string(text), session, channel_);
}

}  // namespace tavrin
