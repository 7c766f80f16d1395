#pragma once
// A test helper: bytes in upper-case hexadecimal, as the control port writes hashes and nonces.
// It is written apart from the client's own encoder so that the tests check that one instead of
// repeating it.

#include <string>

namespace tavrin::test {

// `bytes` as upper-case hexadecimal, two digits per byte.
inline std::string upperHex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
    }
    return out;
}

}  // namespace tavrin::test
