#pragma once

// What the file manager decides from a file's name: the sheet a file gets (by a case-insensitive
// search of "." followed by the extension), whether the platform can preview it, the row's
// icon (a case-sensitive table, first match wins), and the four media-kind predicates, which
// search the whole name. The extension is the text after the name's last dot (empty without
// one). Pure functions; any thread.

#include <string>

namespace tavrin {

enum class FileKind { mp4Video, playableMedia, other };

// The text after the last dot of `name`, or "".
std::string fileNameExtension(const std::string& name);
// The last component of a path ("/a/b/" gives "b"); the path itself when it has no "/".
std::string lastPathComponent(const std::string& path);
// The path without the extension of its last component ("/d/clip.mp4" gives "/d/clip"); a
// component that only begins with a dot (".hidden") has no extension.
std::string deletingPathExtension(const std::string& path);

FileKind fileKindForName(const std::string& name);
// True when the platform previews the file ("Open in..." from version 8 on).
bool isPreviewableFileName(const std::string& name);
// The image of a file's row ("folder.png" is a directory's, chosen by the caller).
std::string fileIconForName(const std::string& name);

// The media-kind predicates; nothing in the app calls them.
bool isSupportedMediaFormat(const std::string& name);
bool isSupportedAudioMediaFormat(const std::string& name);
bool isSupportedSubtitleFormat(const std::string& name);
// Any of the three (subtitle, then audio, then video).
bool isSupportedFormat(const std::string& name);

}  // namespace tavrin
