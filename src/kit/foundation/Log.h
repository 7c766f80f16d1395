#pragma once

// The app's diagnostics: one line on stderr per call, as the platform's logging writes them.
//
// `KIT_LOG("Went to BG: %s", why)` writes "<function> [Line <n>] Went to BG: ..." where the
// function is the calling method's class-qualified name ("TorController::didFirstConnect") and n
// its source line: the system's "%s [Line %d] " prefix. The message is printf-formatted; objects
// go in through "%s" with their `description()`. Lines from several threads never interleave.
// Tests read what was logged through `kit::test::LogCapture`.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// Writes one diagnostic line; use KIT_LOG instead.
void logLine(const char* prettyFunction, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The short name KIT_LOG prints for a compiler's pretty function name
// ("void tavrin::TorController::start(int)" -> "TorController::start").
std::string logFunctionName(std::string_view prettyFunction);

namespace test {

// While alive, records every diagnostic line (without the trailing newline) besides writing it.
// Captures nest; each sees the lines written during its lifetime. Any thread may log meanwhile.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines so far.
    std::vector<std::string> lines() const;
    // True when some line contains `text`.
    bool contains(std::string_view text) const;
    // Forgets the lines so far.
    void clear();

    // Called by the logger for each line.
    void record(const std::string& line);

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace test
}  // namespace kit

#define KIT_LOG(...) ::kit::logLine(__PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)
