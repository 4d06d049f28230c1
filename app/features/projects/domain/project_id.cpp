/*
 * Joins "prj_" to 14 random characters, the form isValidProjectId accepts.
 */
#include "features/projects/domain/project_id.h"

#include "toolkit/base/random.h"

namespace tessaro {

std::string newProjectId() { return "prj_" + tk::secureRandom().string(14, tk::kLowerAlnum); }

}  // namespace tessaro
