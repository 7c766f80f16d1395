#pragma once
// Test helpers for tests that work on real files: writing and reading a whole
// file, and `TemporaryDirectoryTest`, the fixture whose tests each get a new
// empty directory under the system's temporary directory, removed with all it
// holds after the test. Main thread only.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace kit::test {

// Writes `text` as the whole of the file at `path`, making its directory first.
inline void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The whole file at `path`; empty when it cannot be read.
inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TemporaryDirectoryTest : public ::testing::Test {
  protected:
    // The directory is named "<prefix>-XXXXXX".
    explicit TemporaryDirectoryTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;

  private:
    std::string prefix_;
};

}  // namespace kit::test
