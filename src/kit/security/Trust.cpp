/*
 * Checks a server's certificate chain with OpenSSL and maps the outcome to a trust result code.
 * create() parses every certificate up front, so evaluate() can count on a leaf being there; what
 * the setters change takes effect at the next evaluate(). Each evaluation builds a new store and
 * context, and result_ and failureReason_ hold just the latest outcome. OpenSSL's error queue
 * belongs to the thread and later TLS calls consult it, hence the clearing after parsing and
 * verification.
 */
#include "kit/security/Trust.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

namespace kit {

namespace {

struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};
// Frees the container alone. The certificates in it stay owned by Parsed::chain, so
// sk_X509_pop_free here would release them twice.
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};

using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parseDER(const CertificateData& der) {
    const unsigned char* cursor = der.data();
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i_X509 moves the cursor past what it read: a 900-byte certificate with one more byte
    // behind it leaves the cursor at 900 of 901 and is refused.
    if (cert && cursor != der.data() + der.size()) {
        return nullptr;  // trailing bytes: not one certificate
    }
    return cert;
}

bool isIPAddress(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// What a person could decide to accept becomes recoverable; a chain that is broken, fatal.
Trust::Result resultForVerifyError(int error) {
    switch (error) {
        case X509_V_OK:
            return Trust::Result::Unspecified;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_INVALID_PURPOSE:
            return Trust::Result::RecoverableTrustFailure;
        // Any code not listed, such as a bad signature or a revoked certificate, lands here, so an
        // unfamiliar error is fatal by default.
        default:
            return Trust::Result::FatalTrustFailure;
    }
}

}  // namespace

// Keeps OpenSSL's types out of the header. chain has the order of chain_; anchors can be shorter
// than anchors_, since input that does not parse is skipped.
struct Trust::Parsed {
    std::vector<X509Ptr> chain;
    std::vector<X509Ptr> anchors;
};

std::shared_ptr<Trust> Trust::create(std::vector<CertificateData> chain, std::string host) {
    if (chain.empty()) {
        return nullptr;
    }
    auto parsed = std::make_unique<Parsed>();
    for (const auto& der : chain) {
        auto cert = parseDER(der);
        if (!cert) {
            ERR_clear_error();
            return nullptr;
        }
        parsed->chain.push_back(std::move(cert));
    }
    auto trust = std::make_shared<Trust>(Passkey{}, std::move(chain), std::move(host));
    trust->parsed_ = std::move(parsed);
    return trust;
}

Trust::Trust(Passkey, std::vector<CertificateData> chain, std::string host)
    : chain_(std::move(chain)), host_(std::move(host)) {}

// Defined here because destroying parsed_ needs Parsed as a complete type.
Trust::~Trust() = default;

void Trust::setAnchorCertificates(std::vector<CertificateData> anchors) {
    parsed_->anchors.clear();
    for (const auto& der : anchors) {
        if (auto cert = parseDER(der)) {
            parsed_->anchors.push_back(std::move(cert));
        }
    }
    ERR_clear_error();
    anchors_ = std::move(anchors);
}

void Trust::setAnchorCertificatesOnly(bool only) {
    anchorsOnly_ = only;
}

void Trust::setVerifyTime(std::int64_t unixSeconds) {
    verifyTime_ = unixSeconds;
}

int Trust::evaluate(Result& result) {
    failureReason_.clear();
    // The failing state comes first, so that each return of StatusEvaluationFailed below leaves
    // OtherError in both places.
    result_ = Result::OtherError;
    result = result_;

    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    if (!store || !ctx || !untrusted) {
        failureReason_ = "out of memory";
        return StatusEvaluationFailed;
    }
    if (!anchorsOnly_ && X509_STORE_set_default_paths(store.get()) != 1) {
        failureReason_ = "system roots unavailable";
        ERR_clear_error();
        return StatusEvaluationFailed;
    }
    for (const auto& anchor : parsed_->anchors) {
        X509_STORE_add_cert(store.get(), anchor.get());
    }
    ERR_clear_error();  // a duplicate anchor is not an error worth keeping
    // The leaf, index 0, goes to X509_STORE_CTX_init itself. From a chain of three, indexes 1 and
    // 2 are offered for path building, which does not make them trusted.
    for (std::size_t i = 1; i < parsed_->chain.size(); ++i) {
        sk_X509_push(untrusted.get(), parsed_->chain[i].get());
    }
    if (X509_STORE_CTX_init(ctx.get(), store.get(), parsed_->chain.front().get(),
                            untrusted.get()) != 1) {
        failureReason_ = "cannot set up the evaluation";
        ERR_clear_error();
        return StatusEvaluationFailed;
    }
    // Purpose, time and host must come after X509_STORE_CTX_init, which sets the parameters up
    // anew.
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    if (verifyTime_) {
        X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(*verifyTime_));
    }
    if (!host_.empty()) {
        int set = isIPAddress(host_) ? X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str())
                                     : X509_VERIFY_PARAM_set1_host(param, host_.c_str(), 0);
        if (set != 1) {
            failureReason_ = "unusable host name";
            ERR_clear_error();
            // This counts as an evaluation that ran, so a caller must look at the result and not
            // just at the status.
            result_ = Result::RecoverableTrustFailure;
            result = result_;
            return StatusSuccess;
        }
    }

    int verified = X509_verify_cert(ctx.get());
    int error = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (verified < 0) {
        failureReason_ = X509_verify_cert_error_string(error);
        return StatusEvaluationFailed;
    }
    if (verified == 1) {
        result_ = Result::Unspecified;
        STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
        int count = built ? sk_X509_num(built) : 0;
        if (count > 0) {
            // The built chain runs from leaf to root, so with three certificates the root is at
            // index 2. A root that is both a system root and an app anchor gives Proceed.
            X509* root = sk_X509_value(built, count - 1);
            for (const auto& anchor : parsed_->anchors) {
                if (X509_cmp(root, anchor.get()) == 0) {
                    result_ = Result::Proceed;
                    break;
                }
            }
        }
    } else {
        failureReason_ = X509_verify_cert_error_string(error);
        // A failed verification must not pass X509_V_OK on: it would map to Unspecified, which
        // isTrusted() accepts.
        result_ = resultForVerifyError(error == X509_V_OK ? X509_V_ERR_UNSPECIFIED : error);
    }
    result = result_;
    return StatusSuccess;
}

}  // namespace kit
