// What a file is by its extension: how media import and drop planning sort
// the files they are handed.
#pragma once

#include <string>
#include <string_view>

namespace tessaro {

enum class MediaKind { video, image, audio, project, unknown };

// "MediaKind." + the value's name.
std::string toString(MediaKind kind);

// The text after the last "." of the path (the whole path without one), in
// lower case.
std::string fileExtensionOf(std::string_view path);

MediaKind mediaKindOf(std::string_view path);

}  // namespace tessaro
