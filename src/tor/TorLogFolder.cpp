/*
 * Compares each log line, stripped of its time stamp, with the one before it and hands back the
 * lines to print now. A new message first closes the open run through `finish`, then goes out
 * whole, stamp included.
 */
#include "tor/TorLogFolder.h"

#include <regex>

namespace tavrin {

namespace {

std::string repeatedLine(const std::string& message, std::size_t repeats) {
    return message + " (repeated " + std::to_string(repeats) + " more time" +
           (repeats == 1 ? "" : "s") + ")";
}

bool isProblem(const std::string& message) {
    return message.rfind("[warn] ", 0) == 0 || message.rfind("[err] ", 0) == 0;
}

}  // namespace

std::string TorLogFolder::withoutTimeStamp(const std::string& line) {
    // "Dec 26 20:54:22.148 [notice] …": a month, a day, a time with optional fractions.
    static const std::regex stamp(
        R"(^[A-Z][a-z]{2} [ 0-9]?[0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)? (\[.*)$)");
    std::smatch match;
    if (std::regex_match(line, match, stamp)) return match[2].str();
    return line;
}

std::vector<std::string> TorLogFolder::add(const std::string& line) {
    std::string message = withoutTimeStamp(line);
    std::vector<std::string> out;
    // Without `inRun_`, an empty first line would equal the still empty `runMessage_` and be
    // swallowed.
    if (inRun_ && message == runMessage_) {
        if (++runRepeats_ == kFoldedRunReport) {
            out.push_back(repeatedLine(runMessage_, runRepeats_));
            // The run stays open, so repeat 1001 counts as 1 towards the next report.
            runRepeats_ = 0;
        }
        return out;
    }
    out = finish();
    out.push_back(line);
    if (isProblem(message)) {
        // Reached for the first line of a run only, so repeats do not push older problems out.
        problems_.push_back(message);
        if (problems_.size() > kProblemLines) problems_.pop_front();
    }
    runMessage_ = std::move(message);
    inRun_ = true;
    return out;
}

std::vector<std::string> TorLogFolder::finish() {
    std::vector<std::string> out;
    if (inRun_ && runRepeats_ > 0) out.push_back(repeatedLine(runMessage_, runRepeats_));
    runRepeats_ = 0;
    inRun_ = false;
    return out;
}

}  // namespace tavrin
