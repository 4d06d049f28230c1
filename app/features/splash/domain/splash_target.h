// Where the opening animation hands over.
#pragma once

#include <optional>
#include <string>

namespace tessaro {

// The splash screen's "next" query when that is a local path, else "/".
std::string splashTarget(const std::optional<std::string>& next);

}  // namespace tessaro
