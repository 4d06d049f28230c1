// Project ids: "prj_" and 14 characters from a-z and 0-9.
#pragma once

#include <string>

namespace tessaro {

// Drawn from the process-wide secure random source.
std::string newProjectId();

}  // namespace tessaro
