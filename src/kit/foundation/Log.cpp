#include "kit/foundation/Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "kit/foundation/NoDestructor.h"

namespace kit {

namespace {

// The logger's state: one lock keeps lines whole and guards the list of captures.
struct LogState {
    std::mutex mutex;
    std::vector<test::LogCapture*> captures;
};

LogState& state() {
    static NoDestructor<LogState> s;  // threads may still log during exit
    return *s;
}

}  // namespace

std::string logFunctionName(std::string_view pretty) {
    // Cut the parameter list: the last '(' at template depth zero that ends the name.
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = 0; i < pretty.size(); ++i) {
        char c = pretty[i];
        if (c == '<') ++depth;
        if (c == '>' && depth > 0) --depth;
        if (c == '(' && depth == 0) {
            open = i;
            break;
        }
    }
    std::string_view name = pretty.substr(0, open);
    // The return type is separated by the last space outside template brackets.
    depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '<') ++depth;
        if (c == '>' && depth > 0) --depth;
        if (c == ' ' && depth == 0) start = i + 1;
    }
    name = name.substr(start);
    // A function in an unnamed namespace is shown by its own name.
    for (std::string_view anonymous : {"{anonymous}::", "(anonymous namespace)::"}) {
        std::size_t at = name.rfind(anonymous);
        if (at != std::string_view::npos) name = name.substr(at + anonymous.size());
    }
    // Keep the class and the method: drop namespaces before the last two components.
    std::size_t last = name.rfind("::");
    if (last != std::string_view::npos && last > 0) {
        std::size_t previous = name.rfind("::", last - 1);
        if (previous != std::string_view::npos) name = name.substr(previous + 2);
    }
    return std::string(name);
}

void logLine(const char* prettyFunction, int line, const char* format, ...) {
    std::string text = logFunctionName(prettyFunction ? prettyFunction : "") + " [Line " +
                       std::to_string(line) + "] ";
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        std::string message(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(message.data(), message.size(), format, args);
        message.resize(static_cast<std::size_t>(length));
        text += message;
    }
    va_end(args);

    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::string output = text + "\n";
    std::fwrite(output.data(), 1, output.size(), stderr);
    std::fflush(stderr);
    for (auto* capture : s.captures) capture->record(text);
}

namespace test {

LogCapture::LogCapture() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.push_back(this);
}

LogCapture::~LogCapture() {
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void LogCapture::record(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

}  // namespace test
}  // namespace kit
