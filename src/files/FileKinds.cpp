/*
 * Sorts file names by their ending, using regular expressions for kinds, previews and media
 * formats, and an exact table for icons. The kind, preview and icon functions first cut the name
 * down with fileNameExtension, while the four isSupported predicates hand the whole name to
 * search. Both routes look only at the last extension, because the patterns start at a literal dot
 * and are anchored at the end. The path helpers work on the string alone and never touch the disk.
 */
#include "files/FileKinds.h"

#include "kit/foundation/Strings.h"

namespace tavrin {

namespace {

// Kept apart from the playable list, which has no mp4, so fileKindForName can give these files a
// kind of their own.
constexpr const char* kMP4Pattern = R"(\.(mp4)$)";
constexpr const char* kPlayableMediaPattern =
    R"(\.(mp3|wma|m4a|aac|wav|asf|ogg|3gp|asf|avi|divx|dv|flv|gxf|m2p|m2ts|m2v|m4v|mkv|moov|)"
    R"(mpeg|mpeg1|mpeg2|mpeg4|mpg|mpv|mt2s|mts|mxf|ogm|ogv|ps|qt|rm|rmvb|ts|vob|webm|wm|wmv)$)";
// Overlaps the playable list on purpose of neither: mp3 is in both, mov only here and mkv only
// there, so one answer does not imply the other.
constexpr const char* kPreviewablePattern =
    R"(\.(mp3|wma|m4a|aac|wav|3gp|m4v|mov|mp4|qt|doc|docx|xls|xlsx|ppt|pptx|html|htm|pdf|rtf|)"
    R"(txt|vcf|key|numbers|pages|jpg|tiff|gif|png|zip)$)";
constexpr const char* kMediaPattern =
    R"(\.(3gp|3gp|3gp2|3gpp|amv|asf|avi|axv|divx|dv|flv|f4v|gvi|gxf|m1v|m2p|m2t|m2ts|m2v|m4v|)"
    R"(mks|mkv|moov|mov|mp2v|mp4|mpeg|mpeg1|mpeg2|mpeg4|mpg|mpv|mt2s|mts|mxf|nsv|nuv|oga|ogg|)"
    R"(ogm|ogv|ogx|spx|ps|qt|rec|rm|rmvb|tod|ts|tts|vob|vro|webm|wm|wmv|wtv|xesc)$)";
// Shares oga and spx with kMediaPattern, so such names satisfy both predicates; ogg is only in the
// media list.
constexpr const char* kAudioMediaPattern =
    R"(\.(aac|aiff|aif|amr|aob|ape|axa|flac|it|m2a|m4a|mka|mlp|mod|mp1|mp2|mp3|mpa|mpc|oga|)"
    R"(oma|opus|rmi|s3m|spx|tta|voc|vqf|wav|wma|wv|xa|xm)$)";
constexpr const char* kSubtitlePattern =
    R"(\.(cdg|idx|srt|sub|utf|ass|ssa|aqt|jss|psb|rt|smi|txt|smil)$)";

// A case-insensitive search for `pattern` anywhere in `text` (the kit matches whole strings,
// so anything may come first).
bool search(const std::string& text, const char* pattern) {
    // The class [\s\S] also matches line breaks, which a plain dot would not, so a name containing
    // a newline is still searched to its end.
    auto found = kit::matchesRegex(text, std::string(R"([\s\S]*)") + pattern, true);
    // A regex error counts as no match.
    return found.ok() && found.value();
}

}  // namespace

std::string fileNameExtension(const std::string& name) {
    // Expects a bare name: given "/d/a.b/notes" it would return "b/notes". A trailing dot gives an
    // empty extension.
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    // Stops at one character, so "/" and "//" both end as "/" and not as an empty string.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    if (slash == std::string::npos || trimmed == "/")
        return trimmed;
    return trimmed.substr(slash + 1);
}

std::string deletingPathExtension(const std::string& path) {
    auto slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    auto dot = path.rfind('.');
    // A dot before start belongs to a directory, and one at start makes a hidden name. For
    // "/d/clip.mp4" start is 3 and dot is 7, so the first seven characters remain; for
    // "/d/.hidden" both are 3 and the path is returned whole.
    if (dot == std::string::npos || dot <= start)
        return path;
    return path.substr(0, dot);
}

FileKind fileKindForName(const std::string& name) {
    // The dot is put back because the patterns require one. A name without an extension becomes
    // ".", which matches nothing and ends as other.
    std::string probe = "." + fileNameExtension(name);
    if (search(probe, kMP4Pattern))
        return FileKind::mp4Video;
    if (search(probe, kPlayableMediaPattern))
        return FileKind::playableMedia;
    return FileKind::other;
}

bool isPreviewableFileName(const std::string& name) {
    return search("." + fileNameExtension(name), kPreviewablePattern);
}

std::string fileIconForName(const std::string& name) {
    struct Row {
        const char* extension;
        const char* image;
    };
    static const Row table[] = {
        {"mp3", "audio-mp3.png"},
        {"wav", "audio-wav.png"},
        {"wma", "audio-wma.png"},
        {"m4v", "video-m4v.png"},
        {"flv", "video-flv.png"},
        {"3gp", "video-3gp.png"},
        {"mov", "video-mov.png"},
        {"mp4", "video-mp4.png"},
        {"mkv", "video-mkv.png"},
        {"wmv", "video-wmv.png"},
        {"avi", "video-avi.png"},
        {"key", "keynote.png"},
        {"numbers", "numbers.png"},
        {"pdf", "page_white_acrobat.png"},
        {"c", "page_white_c.png"},
        {"html", "page_white_code.png"},
        {"zip", "page_white_compressed.png"},
        {"cpp", "page_white_cplusplus.png"},
        {"cs", "page_white_csharp.png"},
        {"java", "page_white_cup.png"},
        {"xls", "page_white_excel.png"},
        {"xlsx", "page_white_excel.png"},
        {"swf", "page_white_flash.png"},
        {"h", "page_white_h.png"},
        {"js", "page_white_js.png"},
        {"jpg", "page_white_picture.png"},
        {"png", "page_white_picture.png"},
        {"php", "page_white_php.png"},
        {"psd", "page_white_paint.png"},
        {"ppt", "page_white_powerpoint.png"},
        {"doc", "page_white_word.png"},
        {"docx", "page_white_word.png"},
    };
    std::string extension = fileNameExtension(name);
    // Compares the whole extension, so "cpp" cannot stop at the "c" row, and "jpeg" falls through
    // to the plain page.
    for (const Row& row : table)
        if (extension == row.extension)
            return row.image;
    return "page_white.png";
}

bool isSupportedMediaFormat(const std::string& name) { return search(name, kMediaPattern); }

bool isSupportedAudioMediaFormat(const std::string& name) {
    return search(name, kAudioMediaPattern);
}

bool isSupportedSubtitleFormat(const std::string& name) { return search(name, kSubtitlePattern); }

bool isSupportedFormat(const std::string& name) {
    return isSupportedSubtitleFormat(name) || isSupportedAudioMediaFormat(name) ||
           isSupportedMediaFormat(name);
}

}  // namespace tavrin
