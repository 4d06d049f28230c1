#include "features/splash/domain/splash_target.h"

namespace tessaro {

std::string splashTarget(const std::optional<std::string>& next) {
    // "//host" is a network path, not one of ours.
    if (!next || next->empty() || next->front() != '/' || next->rfind("//", 0) == 0) return "/";
    return *next;
}

}  // namespace tessaro
