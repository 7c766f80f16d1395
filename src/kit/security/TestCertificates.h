#pragma once

// Certificates made at test time: a CA of the run and server certificates it signs (good,
// expired, wrong host), plus a self-signed one, with their keys. Header-only so that the tests
// of every folder can use it; tests only, never linked into the app.
//
// Keys are P-256 (quick to make). Each certificate carries the DNS names and IP addresses it is
// issued for as subject alternative names. Main thread of a test.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/security/Trust.h"

namespace kit::test {

// One certificate with its private key, as PEM text and DER bytes.
struct TestCertificate {
    std::string certificatePEM;
    std::string keyPEM;
    CertificateData der;

    // Writes certificate and key PEM files under `directory` named `<name>.crt` and `<name>.key`.
    void write(const std::string& directory, const std::string& name) const {
        std::ofstream(directory + "/" + name + ".crt") << certificatePEM;
        std::ofstream(directory + "/" + name + ".key") << keyPEM;
    }
};

class TestCertificates {
  public:
    // Makes a fresh CA for this run.
    TestCertificates() : caKey_(makeKey()) {
        static int made = 0;
        ca_ = build("Tavrin Test CA " + std::to_string(++made), {}, caKey_.get(), nullptr, nullptr,
                    -3600, 86400, true);
    }

    // The CA's certificate.
    const TestCertificate& ca() const { return ca_; }

    // A server certificate signed by the CA for `names` (DNS names or IP addresses), valid from
    // `notBeforeOffset` to `notAfterOffset` seconds from now.
    TestCertificate server(const std::vector<std::string>& names, long notBeforeOffset = -3600,
                           long notAfterOffset = 86400) const {
        auto key = makeKey();
        auto caCert = parsePEM(ca_.certificatePEM);
        return build(names.empty() ? "server" : names.front(), names, key.get(), caKey_.get(),
                     caCert.get(), notBeforeOffset, notAfterOffset, false);
    }

    // A server certificate whose validity ended yesterday.
    TestCertificate expired(const std::vector<std::string>& names) const {
        return server(names, -2 * 86400, -86400);
    }

    // A certificate for `names` that signs itself.
    static TestCertificate selfSigned(const std::vector<std::string>& names) {
        auto key = makeKey();
        return build(names.empty() ? "self" : names.front(), names, key.get(), nullptr, nullptr,
                     -3600, 86400, false);
    }

  private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertFree {
        void operator()(X509* cert) const { X509_free(cert); }
    };
    struct BioFree {
        void operator()(BIO* bio) const { BIO_free(bio); }
    };
    using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
    using CertPtr = std::unique_ptr<X509, CertFree>;

    static KeyPtr makeKey() {
        KeyPtr key(EVP_EC_gen("P-256"));
        if (!key) throw std::runtime_error("cannot make a test key");
        return key;
    }

    static std::string bioText(BIO* bio) {
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        return std::string(data, static_cast<std::size_t>(size));
    }

    static CertPtr parsePEM(const std::string& pem) {
        std::unique_ptr<BIO, BioFree> bio(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    }

    static bool isIP(const std::string& name) {
        return name.find_first_not_of("0123456789.") == std::string::npos ||
               name.find(':') != std::string::npos;
    }

    static void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (!ext) throw std::runtime_error("cannot make extension " + value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    static TestCertificate build(const std::string& commonName,
                                 const std::vector<std::string>& names, EVP_PKEY* key,
                                 EVP_PKEY* issuerKey, X509* issuer, long notBefore, long notAfter,
                                 bool isCA) {
        static std::uint64_t serial = 1000;
        CertPtr cert(X509_new());
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
        X509_set_pubkey(cert.get(), key);
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                   -1, 0);
        X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
        if (isCA) {
            addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
            addExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
            addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        }
        addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
        if (!names.empty()) {
            std::string san;
            for (const auto& n : names) {
                if (!san.empty()) san += ",";
                san += (isIP(n) ? "IP:" : "DNS:") + n;
            }
            addExtension(cert.get(), issuer, NID_subject_alt_name, san);
        }
        if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0) {
            throw std::runtime_error("cannot sign a test certificate");
        }

        TestCertificate out;
        std::unique_ptr<BIO, BioFree> certBio(BIO_new(BIO_s_mem()));
        PEM_write_bio_X509(certBio.get(), cert.get());
        out.certificatePEM = bioText(certBio.get());
        std::unique_ptr<BIO, BioFree> keyBio(BIO_new(BIO_s_mem()));
        PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
        out.keyPEM = bioText(keyBio.get());
        int size = i2d_X509(cert.get(), nullptr);
        out.der.resize(static_cast<std::size_t>(size));
        unsigned char* cursor = out.der.data();
        i2d_X509(cert.get(), &cursor);
        return out;
    }

    KeyPtr caKey_;
    TestCertificate ca_;
};

}  // namespace kit::test
