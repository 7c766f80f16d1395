#pragma once

// A trust object: the certificate chain a TLS server presented, the host name it was reached by,
// and the verdict on whether the connection may be used.
//
// Evaluation builds a path from the leaf (first certificate) through the other presented
// certificates to a trusted root, with OpenSSL: the system roots (OpenSSL's default locations,
// /etc/ssl/certs on Debian, which honour SSL_CERT_FILE and SSL_CERT_DIR) and any anchors the caller
// added. The leaf must name the host (DNS name or IP address) and be meant for TLS servers. The
// verdict uses the platform's result codes: a chain that ends in a system root is "unspecified"
// (trusted without a user setting), one that ends in an anchor the app added is "proceed"; what
// the user could choose to accept (expired, not yet valid, wrong host, unknown or self-signed
// root) is a "recoverable" failure, a broken chain (bad signature, revoked, not a CA) a "fatal"
// one. A trust object is used by one thread at a time; the stream makes and evaluates it on the
// thread it is scheduled on, during the TLS handshake.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// The DER bytes of one certificate.
using CertificateData = std::vector<std::uint8_t>;

class Trust {
  public:
    // The platform's trust result codes.
    enum class Result : std::uint32_t {
        Invalid = 0,
        Proceed = 1,
        Deny = 2,
        Unspecified = 4,
        RecoverableTrustFailure = 5,
        FatalTrustFailure = 6,
        OtherError = 7,
    };

    // Status codes of evaluate(): the evaluation ran (0), or could not run at all.
    static constexpr int StatusSuccess = 0;
    static constexpr int StatusEvaluationFailed = -26275;

    // A trust for `chain` (leaf first) and `host` (empty: no name check); empty when the chain is
    // empty or a certificate does not parse.
    static std::shared_ptr<Trust> create(std::vector<CertificateData> chain, std::string host);

    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;
    ~Trust();

    // Adds certificates the app trusts as roots; a chain ending in one of them gives Proceed.
    void setAnchorCertificates(std::vector<CertificateData> anchors);
    // With true, only the added anchors are trusted, not the system roots.
    void setAnchorCertificatesOnly(bool only);
    // Evaluates at the Unix time `seconds` instead of now.
    void setVerifyTime(std::int64_t unixSeconds);

    // Evaluates the chain; returns StatusSuccess and sets `result`, or a failure status (the
    // result is then OtherError).
    int evaluate(Result& result);
    // The result of the last evaluation (Invalid before the first).
    Result result() const { return result_; }
    // Why the last evaluation did not succeed, in OpenSSL's words; empty when it did.
    const std::string& failureReason() const { return failureReason_; }
    // The presented chain, leaf first.
    const std::vector<CertificateData>& certificates() const { return chain_; }
    // The host name the chain is checked against.
    const std::string& host() const { return host_; }

    // True for the results that let a connection be used (Proceed and Unspecified).
    static bool isTrusted(Result result) {
        return result == Result::Proceed || result == Result::Unspecified;
    }

  private:
    struct Passkey {};

  public:
    Trust(Passkey, std::vector<CertificateData> chain, std::string host);

  private:
    struct Parsed;
    std::vector<CertificateData> chain_;
    std::string host_;
    std::vector<CertificateData> anchors_;
    bool anchorsOnly_ = false;
    std::optional<std::int64_t> verifyTime_;
    Result result_ = Result::Invalid;
    std::string failureReason_;
    std::unique_ptr<Parsed> parsed_;
};

}  // namespace kit
