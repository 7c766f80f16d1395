#include "tor/TorControlReplyReader.h"

namespace tavrin {

namespace {

// The line starting at `from` without its line end, and the offset just past that end; nil when
// the line is not complete yet.
std::optional<std::pair<std::string_view, std::size_t>> lineAt(const std::string& buffer,
                                                               std::size_t from) {
    std::size_t end = buffer.find('\n', from);
    if (end == std::string::npos) return std::nullopt;
    std::string_view line(buffer.data() + from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::make_pair(line, end + 1);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The mark after the status code: '-', '+' or ' '; any other line counts as a last line.
char markOf(std::string_view line) {
    if (line.size() < 4 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])) {
        return ' ';
    }
    return (line[3] == '-' || line[3] == '+') ? line[3] : ' ';
}

}  // namespace

void TorControlReplyReader::append(std::string_view bytes) {
    buffer_.append(bytes);
}

std::optional<std::string> TorControlReplyReader::nextReply() {
    std::size_t offset = 0;
    while (true) {
        auto line = lineAt(buffer_, offset);
        if (!line) return std::nullopt;
        offset = line->second;
        char mark = markOf(line->first);
        if (mark == ' ') break;
        if (mark == '+') {
            // a data block: every line up to one holding a single "."
            while (true) {
                auto data = lineAt(buffer_, offset);
                if (!data) return std::nullopt;
                offset = data->second;
                if (data->first == ".") break;
            }
        }
    }
    std::string reply = buffer_.substr(0, offset);
    buffer_.erase(0, offset);
    return reply;
}

void TorControlReplyReader::reset() {
    buffer_.clear();
}

}  // namespace tavrin
