#pragma once

// A test's CA standing in for the system roots: while a scope lives, OpenSSL's SSL_CERT_FILE and
// SSL_CERT_DIR point at a temporary directory that holds only that CA ("ca.crt"). Header-only
// for the tests of every folder; tests only, never linked into the app. Main thread of a test.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kit/security/TestCertificates.h"

namespace kit::test {

class TrustedCAScope {
  public:
    // Writes `ca` to a directory named `prefix` and the process id in the temporary directory
    // and points OpenSSL's trust store at it.
    TrustedCAScope(const TestCertificate& ca, const std::string& prefix)
        : dir_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
        ca.write(dir_.string(), "ca");
        ::setenv("SSL_CERT_FILE", (dir_ / "ca.crt").c_str(), 1);
        ::setenv("SSL_CERT_DIR", dir_.c_str(), 1);
    }
    // Unsets both variables and removes the directory.
    ~TrustedCAScope() {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
        std::filesystem::remove_all(dir_);
    }
    TrustedCAScope(const TrustedCAScope&) = delete;
    TrustedCAScope& operator=(const TrustedCAScope&) = delete;

  private:
    std::filesystem::path dir_;
};

}  // namespace kit::test
