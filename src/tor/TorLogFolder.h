#pragma once

// tor's log, line by line, with runs of one repeated message folded into a count.
//
// tor writes each line as "Mon DD HH:MM:SS.mmm [severity] message". A line whose severity and
// message are those of the line before it is held back and counted; the next different line (or
// the end of the log) first gives one line "[severity] message (repeated N more times)", and a
// run that goes on gives that line after every `kFoldedRunReport` repeats, so a message that
// tor repeats a hundred times a second costs a line now and then. Lines of other writers pass as
// they are, folded the same way.
//
// The folder also keeps tor's latest warning and error lines, without their time stamps: they
// say why tor stopped or refused its configuration. One thread at a time.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace tavrin {

class TorLogFolder {
  public:
    // How many of tor's latest warning and error lines are kept.
    static constexpr std::size_t kProblemLines = 6;
    // A run of repeats is reported after this many repeats even while it goes on.
    static constexpr std::size_t kFoldedRunReport = 1000;

    // The lines to pass on for one line of the log (without its line end).
    std::vector<std::string> add(const std::string& line);
    // The count of a run still held back, as a line (nothing when there is none).
    std::vector<std::string> finish();
    // tor's latest warning and error lines ("[warn] …", "[err] …"), oldest first.
    const std::deque<std::string>& problems() const { return problems_; }

    // The line without tor's time stamp: "[severity] message", or the line itself when it does
    // not start with one.
    static std::string withoutTimeStamp(const std::string& line);

  private:
    std::string runMessage_;
    std::size_t runRepeats_ = 0;
    bool inRun_ = false;
    std::deque<std::string> problems_;
};

}  // namespace tavrin
