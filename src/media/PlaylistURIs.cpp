/*
 * Copies a playlist line by line into a new string, passing only its addresses through `map`. Each
 * line is split into its content and its line end, and the line end is put back unchanged, so a
 * last line without one gains none.
 */
#include "media/PlaylistURIs.h"

#include "kit/foundation/Strings.h"

namespace tavrin {

std::string rewritePlaylistURIs(
    const std::string& text,
    const std::function<std::optional<std::string>(std::string_view uri)>& map) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, next - start);
        std::string_view ending;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            // The view grows backwards over the line end: for "\r\n" it first covers "\n", then
            // both characters.
            ending = std::string_view(line.data() + line.size() - 1, ending.size() + 1);
            line.remove_suffix(1);
        }
        std::string content = kit::trimWhitespaceAndNewlines(line);
        if (content.empty()) {
            out.append(line);
        } else if (content[0] != '#') {
            // A URI line: the space around it stays where it was.
            std::size_t lead = line.find(content);
            auto mapped = map(content);
            out.append(line.substr(0, lead));
            out.append(mapped ? *mapped : content);
            out.append(line.substr(lead + content.size()));
        } else {
            // A tag: only its URI="..." attributes hold addresses.
            std::size_t at = 0;
            for (;;) {
                std::size_t found = line.find("URI=\"", at);
                if (found == std::string_view::npos) break;
                // Only a name right after ":" or "," is an attribute called URI. In X-URI="a" the
                // character before is "-", so the value is copied without asking `map`.
                bool startsAttribute = found > 0 && (line[found - 1] == ',' || line[found - 1] == ':');
                std::size_t valueStart = found + 5;
                std::size_t valueEnd = line.find('"', valueStart);
                if (valueEnd == std::string_view::npos) break;
                out.append(line.substr(at, valueStart - at));
                auto value = line.substr(valueStart, valueEnd - valueStart);
                auto mapped = startsAttribute ? map(value) : std::nullopt;
                out.append(mapped ? *mapped : std::string(value));
                // Copying resumes at the closing quote, which has not been written yet.
                at = valueEnd;
            }
            out.append(line.substr(at));
        }
        out.append(ending);
        start = next;
    }
    return out;
}

}  // namespace tavrin
