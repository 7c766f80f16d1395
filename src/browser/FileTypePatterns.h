#pragma once

// The page's file-type patterns: case-insensitive ICU regular expressions anchored at the end of
// an address by "$", each compiled once for the process and searched anywhere in a text.
//
// Playlist: what goes to the movie player. ProbedFile: what the load policy hands to a side probe
// instead of the web view. ViewableFile: what the web view shows by itself. DownloadableFile,
// LiveStreamableFile and StreamableFile: the tests of the menus and downloads, by one matching
// rule: the pattern found in the whole address, or else in its part before the last "?" (a nil
// URL gives false). The repeated "asf" alternatives are kept as the lists stand. Any thread.

#include <optional>
#include <string_view>

#include "kit/foundation/URL.h"

namespace tavrin {

class FileTypePatterns {
  public:
    enum class Pattern {
        Playlist,
        ProbedFile,
        ViewableFile,
        DownloadableFile,
        LiveStreamableFile,
        StreamableFile,
    };

    static constexpr const char* kPlaylistPattern = R"(\.(m3u|m3u8)$)";
    static constexpr const char* kProbedFilePattern =
        R"(\.(mp3|wma|m4a|aac|wav|3gp|m4v|mov|mp4|qt|xls|ppt|doc|pdf|rtf|txt|csv|asf|ogg|srt|sub|)"
        R"(idx|zip|asf|avi|divx|dv|flv|gxf|m2p|m2ts|m2v|mkv|moov|mpeg|mpeg1|mpeg2|mpeg4|mpg|mpv|)"
        R"(mt2s|mts|mxf|ogm|ogv|ps|rm|rmvb|ts|vob|webm|wm|wmv|rar|pps|psd|sitx|sit|eps|cdr|exe|)"
        R"(pub|dwg|dat|swf|jar|dmg|iso|wpd|7z|gz|msi)$)";
    static constexpr const char* kViewableFilePattern =
        R"(\.(mp3|wma|m4a|aac|wav|3gp|m4v|mov|mp4|qt|doc|docx|xls|xlsx|ppt|pptx|html|htm|pdf|)"
        R"(rtf|txt|vcf|key|numbers|pages|jpg|tiff|gif|png|zip)$)";
    static constexpr const char* kDownloadableFilePattern =
        R"(\.(m3u|m3u8|xls|ppt|doc|pdf|rtf|txt|csv|mp3|wma|m4a|aac|wav|asf|ogg|srt|sub|idx|zip|)"
        R"(3gp|asf|avi|divx|dv|flv|gxf|m2p|m2ts|m2v|m4v|mkv|moov|mov|mp4|mpeg|mpeg1|mpeg2|)"
        R"(mpeg4|mpg|mpv|mt2s|mts|mxf|ogm|ogv|ps|qt|rm|rmvb|ts|vob|webm|wm|wmv|rar|pps|psd|sitx|)"
        R"(sit|eps|cdr|exe|pub|dwg|dat|swf|jar|dmg|iso|wpd|7z|gz|msi)$)";
    static constexpr const char* kLiveStreamableFilePattern =
        R"(\.(m3u8|m3u|mp3|wma|m4a|aac|wav|asf|ogg|3gp|asf|avi|divx|dv|flv|gxf|m2p|m2ts|m2v|m4v|)"
        R"(mkv|moov|mov|mp4|mpeg|mpeg1|mpeg2|mpeg4|mpg|mpv|mt2s|mts|mxf|ogm|ogv|ps|qt|rm|rmvb|)"
        R"(ts|vob|webm|wm|wmv)$)";
    static constexpr const char* kStreamableFilePattern =
        R"(\.(mp3|wma|m4a|aac|wav|asf|ogg|3gp|asf|avi|divx|dv|flv|gxf|m2p|m2ts|m2v|m4v|mkv|moov|)"
        R"(mov|mp4|mpeg|mpeg1|mpeg2|mpeg4|mpg|mpv|mt2s|mts|mxf|ogm|ogv|ps|qt|rm|rmvb|ts|vob|)"
        R"(webm|wm|wmv)$)";

    // Whether `pattern` occurs anywhere in `text`, ignoring case.
    static bool search(Pattern pattern, std::string_view text);
    // The matching rule over a URL's absolute string.
    static bool matches(Pattern pattern, const std::optional<kit::URL>& url);

    static bool isDownloadableFile(const std::optional<kit::URL>& url) {
        return matches(Pattern::DownloadableFile, url);
    }
    static bool isLiveStreamableFile(const std::optional<kit::URL>& url) {
        return matches(Pattern::LiveStreamableFile, url);
    }
    static bool isStreamableFile(const std::optional<kit::URL>& url) {
        return matches(Pattern::StreamableFile, url);
    }

    // The text before the last "?", when there is one.
    static std::optional<std::string_view> beforeLastQuestionMark(std::string_view text);
};

}  // namespace tavrin
