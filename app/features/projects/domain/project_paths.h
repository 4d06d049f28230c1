// The file paths a project document refers to, and how to rewrite them all at once.
#pragma once

#include "model/project.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// Not empty and not starting with a URI scheme ("lib:", "sfx:", "https:" …). A single
// letter before the colon is a drive prefix, not a scheme.
bool isFilePath(std::string_view value);

// True for ids of the form "prj_" + 14 of [a-z0-9]: the only ids that become folder names.
bool isValidProjectId(std::string_view id);

// The last non-empty piece between slashes and backslashes; "media" when there is none.
std::string pathBaseName(std::string_view path);

// A copy of the project in which every file path (media sources, thumbnail when
// `thumbnail`, image and audio layers, brand logo, background media, music track) went
// through `fn`. Other values, updatedAt included, are kept. With `everyValue`, values with a
// URI scheme ("file:", "lib:" …) go through `fn` as well.
ProjectPtr mapProjectPaths(const ProjectPtr& project, const std::function<std::string(const std::string&)>& fn,
                           bool thumbnail = true, bool everyValue = false);

// The distinct file paths of the project in the order mapProjectPaths meets them,
// thumbnail excluded.
std::vector<std::string> projectMediaPaths(const ProjectPtr& project);

}  // namespace tessaro
